// Local AI analysis at the size of a large history: the automatic-analysis
// candidate query over 100,000 items, and one indexing job from enqueue to
// stored row with a fake runtime that answers at once. Besides, one run of
// the runner against the same instant runtime started bare, so that the
// difference is what the runner itself costs per run.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "ai/analysis_cache.h"
#include "ai/analysis_commands.h"
#include "ai/analysis_queue.h"
#include "ai/llama_runner.h"
#include "core/clock.h"
#include "platform/posix/posix_processes.h"
#include "settings/switch_settings.h"
#include "storage/settings_repository.h"
#include "history_generator.h"

// POSIX leaves this declaration to the program; the bare start below hands the environment on to
// its child.
extern char** environ;

namespace {

using namespace marlovent;

// Both arguments, 1 and 8, run on the same cached store, which is fetched before the loop so that
// building it is not timed.
void BM_AutoAnalysisCandidates100k(benchmark::State& state) {
  auto& repository = bench::cached_history(100'000);
  for (auto _ : state) {
    auto candidates = ai::list_auto_analysis_candidates(repository, ai::LOCAL_AI_SAFETY_MODEL_VERSION,
                                                        static_cast<std::uint64_t>(state.range(0)));
    if (!candidates) state.SkipWithError("candidate query failed");
    benchmark::DoNotOptimize(candidates);
  }
}
BENCHMARK(BM_AutoAnalysisCandidates100k)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// Answers every question about the model at once and without a download. The path m.gguf is only a
// name beside the runtime: nothing here creates it, and the script used as runtime does not look
// at its arguments.
class InstantModels final : public ai::LocalAiModelAccess {
 public:
  explicit InstantModels(std::filesystem::path runtime) : runtime_(std::move(runtime)) {}
  core::Expected<bool, std::string> model_ready() override { return true; }
  std::optional<std::filesystem::path> ready_model_file_path() override { return runtime_.parent_path() / "m.gguf"; }
  core::Expected<std::filesystem::path, ai::RuntimeUnavailable> installed_llama_cli_path() override { return runtime_; }

 private:
  std::filesystem::path runtime_;
};

// Everything but the job is prepared before the loop: one database file opened by both
// repositories, the script that plays the runtime, and a single text item.
void BM_IndexingJobEnqueueToStoredRow(benchmark::State& state) {
  bench::BenchFolder folder;
  core::RealClock clock;
  auto repository = storage::open_clipboard_repository(folder.path() / "db.sqlite3", clock);
  auto settings = storage::open_settings_repository(folder.path() / "db.sqlite3", clock);
  if (!repository || !settings || !settings::store_local_ai_enabled(*settings, true)) {
    state.SkipWithError("store");
    return;
  }
  const auto runtime = folder.path() / "llama-cli";
  // The stream is a temporary and closes here, which matters because Linux refuses to execute a
  // file still open for writing. The mode is set afterwards, as a new file is not executable.
  // Given '%s', printf passes the JSON through unchanged.
  std::ofstream(runtime) << "#!/bin/sh\nprintf '%s' '{\"indexable\": true, \"label\": \"cmd\", \"summary\": \"s\", "
                            "\"keywords\": [\"k\"], \"searchText\": \"t\", \"reason\": \"r\", \"confidence\": 0.9}'\n";
  ::chmod(runtime.c_str(), 0755);
  {
    // The lock ends with this block, before the job works on the same repository.
    auto guard = repository->lock();
    if (!guard || !(**guard).exec("INSERT INTO clipboard_items (content, content_hash, item_kind, created_at, "
                                  "last_copied_at) VALUES ('git status of the repository', 'h1', 'text', "
                                  "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')")) {
      state.SkipWithError("item");
      return;
    }
  }
  ai::LocalAiManager manager(clock);
  InstantModels models(runtime);
  platform::posix::PosixProcesses processes;
  ai::AnalysisServices services{manager, models, *repository, *settings, processes, clock, folder.path()};
  for (auto _ : state) {
    // The 1 is the id of the only item, the first row of a new table. Every round analyses that
    // item again.
    auto answer = ai::queue_local_ai_analysis(services, 1, true);
    if (!answer || !answer->analysis) state.SkipWithError("analysis failed");
  }
}
// A fixed count keeps the number of processes started small and known.
BENCHMARK(BM_IndexingJobEnqueueToStoredRow)->Unit(benchmark::kMillisecond)->Iterations(20);

// A runtime that prints a finished answer as the completion program does.
std::filesystem::path instant_runtime(const std::filesystem::path& folder) {
  const auto runtime = folder / "llama-completion";
  std::ofstream(runtime) << "#!/bin/sh\nprintf '%s' 'The weather is nice today. [end of text]'\n";
  ::chmod(runtime.c_str(), 0755);
  return runtime;
}

// The request is built once and reused, with a prompt of 2000 characters, so each round measures a
// whole run around a script that answers immediately.
void BM_RunnerRunWithAnInstantRuntime(benchmark::State& state) {
  bench::BenchFolder folder;
  const auto runtime = instant_runtime(folder.path());
  platform::posix::PosixProcesses processes;
  core::RealClock clock;
  const ai::LlamaRunRequest request{runtime, folder.path() / "m.gguf", std::string(2000, 'p'),
                                    folder.path() / "p.prompt.txt", ai::kTranslationProfile};
  for (auto _ : state) {
    auto answer = ai::run_llama_cli(processes, clock, request);
    if (!answer) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(answer);
  }
}
// Same count and unit as the bare start below, so the two results can be subtracted.
BENCHMARK(BM_RunnerRunWithAnInstantRuntime)->Unit(benchmark::kMillisecond)->Iterations(30);

// The floor: the same runtime started and waited for with nothing around it.
void BM_InstantRuntimeStartedBare(benchmark::State& state) {
  bench::BenchFolder folder;
  std::string program = instant_runtime(folder.path()).string();
  // The array points into the string above, which must therefore outlive the loop. The null ends
  // the list, as posix_spawn requires.
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output goes to /dev/null, which keeps its answer out of the benchmark's
  // report. The mode is 0 because no file is created.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) state.SkipWithError("spawn");
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  // Released only after the loop, since every start uses the same actions.
  posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_InstantRuntimeStartedBare)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
