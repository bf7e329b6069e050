// The clipboard watcher's costs: a pass over an unchanged clipboard (what
// it spends every 850 ms while nothing is copied), and the capture of a
// 3840 × 2160 screenshot from the clipboard read to the stored row (decode,
// fingerprint, PNG encode, file, thumbnail and row).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "codec/clipboard_image.h"
#include "clipboard/clipboard_watcher.h"
#include "codec/png_codec.h"
#include "platform/sim/sim_desktop.h"
#include "core/utf16.h"
#include "storage/clipboard_repository.h"
#include "bench_dir.h"
#include "screenshots.h"

namespace {

using namespace marlovent;

using bench::BenchDir;

struct Capture {
  BenchDir dir;
  platform::sim::SimDesktop desktop;
  std::optional<storage::ClipboardRepository> repository;
  std::optional<clipboard::ClipboardWatcher> watcher;

  bool open() {
    auto opened = storage::open_clipboard_repository(dir.path() / "marlovent.sqlite3", desktop.clock());
    if (!opened) return false;
    repository.emplace(std::move(*opened));
    watcher.emplace(*repository, desktop.platform(), [](std::string_view, const core::Json&) { return true; });
    return true;
  }
};

void BM_WatcherPassUnchangedClipboard(benchmark::State& state) {
  Capture capture;
  if (!capture.open()) {
    state.SkipWithError("cannot open the store");
    return;
  }
  capture.desktop.clipboard().external_write(
      {{platform::Fmt::CF_UNICODETEXT, core::unicode_text_block("already captured")}});
  if (!capture.watcher->run_pass().saved) {
    state.SkipWithError("the first pass did not save");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(capture.watcher->run_pass());
  }
}
BENCHMARK(BM_WatcherPassUnchangedClipboard);

// A screenshot-like image: smooth gradients with some detail.
codec::ClipboardImage screenshot(std::uint32_t width, std::uint32_t height) {
  codec::ClipboardImage image{width, height, std::string(std::size_t{width} * height * 4, '\0')};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      char* px = image.rgba.data() + (std::size_t{y} * width + x) * 4;
      px[0] = static_cast<char>(x * 255 / width);
      px[1] = static_cast<char>(y * 255 / height);
      px[2] = static_cast<char>((x / 40 + y / 40) % 2 == 0 ? 0x30 : 0xC0);
      px[3] = '\xFF';
    }
  }
  return image;
}

// The clipboard form a program puts the screenshot in: CF_DIBV5 (arg 0),
// as most Windows programs do, or "PNG" (arg 1), as X11 programs do.
platform::sim::SimClipboard::Formats screenshot_on_clipboard(codec::ClipboardImage& image, bool as_png, std::uint32_t round) {
  // A different image each round, so every pass stores a new item.
  image.rgba[0] = static_cast<char>(round & 0xFF);
  image.rgba[1] = static_cast<char>((round >> 8) & 0xFF);
  if (as_png) return {{platform::Fmt::PNG, images::encode_rgba_png(image.width, image.height, image.rgba).value()}};
  return {{platform::Fmt::CF_DIBV5, *codec::dibv5_block(image)}};
}

void BM_CaptureScreenshot4K(benchmark::State& state) {
  Capture capture;
  if (!capture.open()) {
    state.SkipWithError("cannot open the store");
    return;
  }
  const bool as_png = state.range(0) == 1;
  codec::ClipboardImage image = screenshot(3840, 2160);
  std::uint32_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    capture.desktop.clipboard().external_write(screenshot_on_clipboard(image, as_png, ++round));
    state.ResumeTiming();
    const auto report = capture.watcher->run_pass();
    if (!report.saved) {
      state.SkipWithError("the image was not stored");
      break;
    }
  }
  state.SetLabel(as_png ? "PNG" : "CF_DIBV5");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_CaptureScreenshot4K)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(8);

// A screenshot put on the clipboard as "PNG", 4K (size 0) or 20 megapixels
// (size 1), from the clipboard read to the stored row, with the peak memory
// the pass adds: the real screenshots of bench/png_figures.py when named.
void BM_CaptureScreenshotPng(benchmark::State& state) {
  Capture capture;
  if (!capture.open()) {
    state.SkipWithError("cannot open the store");
    return;
  }
  const auto& shot = bench::screenshot(static_cast<int>(state.range(0)));
  codec::ClipboardImage image{shot.image.width, shot.image.height, shot.image.pixels};
  std::uint32_t round = 0;
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    capture.desktop.clipboard().external_write(screenshot_on_clipboard(image, true, ++round));
    const bench::PeakWatch watch;
    state.ResumeTiming();
    const auto report = capture.watcher->run_pass();
    if (!report.saved) {
      state.SkipWithError("the image was not stored");
      break;
    }
    peak = std::max(peak, watch.added_mb());
  }
  state.counters["peak_added_MB"] = peak;
  state.SetLabel(shot.source);
}
BENCHMARK(BM_CaptureScreenshotPng)->ArgName("size")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
