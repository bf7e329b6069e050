#!/usr/bin/python3
"""Screenshot encoding beside its limit, in one run.

The limit is the Python Imaging Library (Debian's python3-pil) decoding a
screenshot's PNG and encoding it again with its defaults, as it comes (RGB
for an X11 screenshot) and as RGBA (the form the program stores). Then the
benchmarks of bench/png_encode_bench.cpp and bench/clipboard_capture_bench.cpp
run on the same files, by each marlovent_bench named (an older build's binary
beside this one's shows a change side by side). The load is printed before
and after.

  bench/png_figures.py --shot-4k FILE --shot-20mp FILE build/bench/marlovent_bench [OLD_BENCH ...]

A screenshot to pass is best a real one: Xvfb at 3840x2160 (or 5472x3648),
openbox, a wallpaper photo (`display -window root`) or a flat colour
(`xsetroot -solid`), Chromium with a page of text, tables and a picture,
xterm with a long listing, mousepad with source code, then
`import -window root shot.png`. A photo wallpaper is the hard case for
every encoder; windows on a flat desktop the common one.
"""
import argparse
import io
import json
import os
import statistics
import subprocess
import sys
import time


def load():
    with open("/proc/loadavg") as source:
        return source.read().strip()


def pillow_limit(path, rounds):
    from PIL import Image

    data = open(path, "rb").read()
    figures = {"decode+encode": [], "decode": [], "encode RGBA": []}
    size = {}
    for _ in range(rounds):
        start = time.perf_counter()
        image = Image.open(io.BytesIO(data))
        image.load()
        decoded = time.perf_counter()
        out = io.BytesIO()
        image.save(out, "PNG")
        done = time.perf_counter()
        rgba = image.convert("RGBA")
        start_rgba = time.perf_counter()
        out_rgba = io.BytesIO()
        rgba.save(out_rgba, "PNG")
        figures["decode+encode"].append(done - start)
        figures["decode"].append(decoded - start)
        figures["encode RGBA"].append(time.perf_counter() - start_rgba)
        size = {"as it comes": len(out.getvalue()), "RGBA": len(out_rgba.getvalue()), "mode": image.mode}
    return {name: statistics.median(values) * 1000 for name, values in figures.items()}, size


def run_bench(binary, env):
    command = [binary, "--benchmark_filter=BM_(EncodeScreenshotPng|DecodeScreenshotPng|ScreenshotThumbnail|"
               "CaptureScreenshotPng|CaptureScreenshot4K/1)", "--benchmark_format=json"]
    done = subprocess.run(command, env=env, capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise SystemExit(f"{binary} failed: {done.stderr[-2000:]}")
    return json.loads(done.stdout)["benchmarks"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shot-4k", required=True)
    parser.add_argument("--shot-20mp", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("benches", nargs="+")
    options = parser.parse_args()
    env = dict(os.environ, MARLOVENT_BENCH_SCREENSHOT_4K=options.shot_4k,
               MARLOVENT_BENCH_SCREENSHOT_20MP=options.shot_20mp)

    print(f"load before: {load()}")
    for title, path in (("4K", options.shot_4k), ("20 MP", options.shot_20mp)):
        times, size = pillow_limit(path, options.rounds)
        print(f"limit {title} (Pillow, {size['mode']} file {os.path.getsize(path)} B): "
              f"decode+encode {times['decode+encode']:.0f} ms (decode {times['decode']:.0f}), "
              f"{size['as it comes']} B; encode as RGBA {times['encode RGBA']:.0f} ms, {size['RGBA']} B")
    for binary in options.benches:
        print(f"{binary}  (load {load()})")
        for row in run_bench(binary, env):
            extra = "".join(f", {key} {row[key]:.1f}" for key in ("file_MB", "peak_added_MB") if key in row)
            print(f"  {row['name']:<52} {row['real_time']:8.0f} ms{extra}  [{row.get('label', '')}]")
    print(f"load after: {load()}")


if __name__ == "__main__":
    sys.exit(main())
