/*
 * Times the rich-text content hash over 2 MiB each of HTML and RTF, built once, and reports the
 * throughput over both together.
 */
#include <benchmark/benchmark.h>

#include "history/content_hash.h"

namespace {

void BM_RichTextHash2MiB(benchmark::State& state) {
  const std::string html(2 * 1024 * 1024, 'h');
  const std::string rtf(2 * 1024 * 1024, 'r');
  for (auto _ : state) {
    benchmark::DoNotOptimize(marlovent::history::rich_text_content_hash("plain", html, rtf));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * 1024 * 1024);
}
BENCHMARK(BM_RichTextHash2MiB);

}  // namespace
