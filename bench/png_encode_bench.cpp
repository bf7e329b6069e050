// PNG encoding of a screenshot, 4K (arg size 0) and 20 megapixels (size 1),
// by the program's encoder (arg encoder 1) beside libspng with its default
// settings (encoder 0, an adaptive filter on every row and zlib's default
// level: how screenshots were encoded before), with the file's size and the
// peak memory the encoding adds; and the other steps of a capture that touch
// every pixel: the decode of the clipboard's PNG and the thumbnail.
// bench/png_figures.py runs these beside the Python Imaging Library's decode
// and encode of the same files.

#include <benchmark/benchmark.h>

#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "codec/png_codec.h"
#include "images/thumbnails.h"
#include "screenshots.h"

namespace {

using namespace marlovent;

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

std::size_t spng_default_encode(const images::RgbaImage& image) {
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx.get(), &ihdr);
  if (spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) {
    return 0;
  }
  std::size_t length = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &length, &error);
  std::free(buffer);
  return error == 0 ? length : 0;
}

void BM_EncodeScreenshotPng(benchmark::State& state) {
  const auto& shot = bench::screenshot(static_cast<int>(state.range(0)));
  const bool ours = state.range(1) == 1;
  std::size_t bytes = 0;
  double peak = 0;
  for (auto _ : state) {
    const bench::PeakWatch watch;
    if (ours) {
      auto png = images::encode_rgba_png(shot.image.width, shot.image.height, shot.image.pixels);
      if (!png) {
        state.SkipWithError(png.error().c_str());
        return;
      }
      bytes = png->size();
    } else {
      bytes = spng_default_encode(shot.image);
    }
    peak = std::max(peak, watch.added_mb());
  }
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_added_MB"] = peak;
  state.SetLabel((ours ? "ours, " : "libspng defaults, ") + shot.source);
}
BENCHMARK(BM_EncodeScreenshotPng)
    ->ArgNames({"size", "encoder"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_DecodeScreenshotPng(benchmark::State& state) {
  const auto& shot = bench::screenshot(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto decoded = images::decode_png_rgba(shot.png);
    if (!decoded) {
      state.SkipWithError(decoded.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(decoded->pixels.data());
  }
  state.SetLabel(shot.source);
}
BENCHMARK(BM_DecodeScreenshotPng)->ArgName("size")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScreenshotThumbnail(benchmark::State& state) {
  const auto& shot = bench::screenshot(static_cast<int>(state.range(0)));
  const auto [width, height] = images::thumbnail_size(shot.image.width, shot.image.height);
  for (auto _ : state) {
    const auto small = images::resize_rgba_triangle(shot.image, width, height);
    benchmark::DoNotOptimize(images::encode_rgba_png(width, height, small.pixels));
  }
  state.SetLabel(shot.source);
}
BENCHMARK(BM_ScreenshotThumbnail)->ArgName("size")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
