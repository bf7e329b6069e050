// Loopback download of a 200 MB model file through the model manager's
// worker, over HTTPS with the digest computed as the bytes arrive. The
// state-file writes are counted from outside the process:
//   strace -f -e trace=rename marlovent_bench --benchmark_filter=ModelDownload
// (one rename onto "download-state.json" per write).
#include <benchmark/benchmark.h>

#include <atomic>

#include "ai/https_server.h"
#include "ai/model_manager.h"
#include "core/clock.h"
#include "core/sha256.h"

namespace marlovent::bench {
namespace {

constexpr std::size_t kFixtureBytes = 200u * 1000u * 1000u;

void BM_ModelDownloadLoopback(benchmark::State& state) {
  ai::testing::HttpsServer server(1 << 20);
  const std::string body = ai::testing::pattern_bytes(kFixtureBytes, 7);
  server.put("model.gguf", body);
  server.put("mmproj.gguf", "0123456789");
  auto manifest = ai::parse_builtin_model_manifest();
  manifest->files[0].download_url = server.url("/files/model.gguf");
  manifest->files[0].sha256 = core::sha256_hex(body);
  manifest->files[0].size_bytes = body.size();
  manifest->files[1].download_url = server.url("/files/mmproj.gguf");
  manifest->files[1].sha256 = core::sha256_hex("0123456789");
  manifest->files[1].size_bytes = 10;
  test_support::TempDir data;
  core::RealClock clock;
  auto models = ai::new_local_ai_model_manager(data.path(), clock, ai::to_json_value(*manifest).dump(2),
                                               server.settings());
  if (!models) {
    state.SkipWithError("manager");
    return;
  }
  const auto dir = (*models)->model_dir();
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    (*models)->run_model_download(cancel);
    state.PauseTiming();
    auto status = (*models)->get_local_ai_model_status("gemma-4-e2b");
    if (!status || status->state != ai::LocalAiModelDownloadState::Ready) state.SkipWithError("not ready");
    std::filesystem::remove(dir / "gemma-4-E2B_q4_0-it.gguf");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kFixtureBytes + 10)));
}
BENCHMARK(BM_ModelDownloadLoopback)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace marlovent::bench
