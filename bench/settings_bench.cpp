// Cost of reading the whole settings record: every caller that needs one
// setting pays for all of them (54 single-row look-ups, 44 takes of the
// settings mutex, each statement prepared afresh), so this is what a
// settings command or a worker's settings check costs.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/clock.h"
#include "settings/list_settings.h"
#include "settings/load_settings.h"
#include "settings/switch_settings.h"
#include "storage/clipboard_repository.h"
#include "storage/settings_repository.h"
#include "bench_dir.h"

namespace {

using namespace marlovent;

using bench::BenchDir;

// Arg 0: an empty table (every key reads its default). Arg 1: every list
// stored, so the JSON lists are parsed and normalised on each read.
bool fill(storage::SettingsRepository& repository) {
  std::vector<settings::SnippetExpansionAppOverride> overrides;
  std::vector<settings::AppClipboardProfile> profiles;
  std::vector<std::string> apps;
  for (int i = 0; i < 20; ++i) {
    overrides.push_back({"app" + std::to_string(i), "App " + std::to_string(i), i % 2 == 0});
    profiles.push_back({"app" + std::to_string(i), "App " + std::to_string(i),
                        settings::AppClipboardBehavior::Private, true, settings::HistoryKindFilter::Text, i + 1});
    apps.push_back("C:\\Program Files\\App" + std::to_string(i) + "\\app.exe");
  }
  return settings::store_snippet_expansion_app_overrides(repository, overrides) &&
         settings::store_app_clipboard_profiles(repository, profiles) &&
         settings::store_privacy_excluded_source_apps(repository, apps) &&
         settings::store_input_rescue_excluded_apps(repository, apps) &&
         settings::store_file_history_enabled(repository, true);
}

void BM_LoadSettings(benchmark::State& state) {
  BenchDir dir;
  const std::filesystem::path path = dir.path() / "marlovent.sqlite3";
  core::RealClock clock;
  // The history store opens the file first, as at start-up.
  auto history = storage::open_clipboard_repository(path, clock);
  auto repository = storage::open_settings_repository(path, clock);
  if (!history || !repository || (state.range(0) == 1 && !fill(*repository))) {
    state.SkipWithError("cannot create the settings store");
    return;
  }
  for (auto _ : state) {
    auto record = settings::load_settings(*repository);
    if (!record) {
      state.SkipWithError("load_settings failed");
      break;
    }
    benchmark::DoNotOptimize(record->app_theme);
  }
  state.counters["lists_stored"] = static_cast<double>(state.range(0));
}

BENCHMARK(BM_LoadSettings)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
