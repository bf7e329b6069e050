// Text expansion per key: the matcher against cache snapshots of several
// sizes (a typed trigger that matches nothing, so every pair is looked at),
// and one typed key to the worker's candidate payload with 1,000 cached
// snippets (the pure part of the worker's work; the settings read and the
// window queries per key are not in it).
#include <benchmark/benchmark.h>

#include <string>

#include "snippets/expansion_cache.h"
#include "snippets/key_state.h"
#include "snippets/trigger_matcher.h"

namespace marlovent::snippets {
namespace {

TriggerSnapshot snapshot_of(std::int64_t pairs) {
  TriggerSnapshot snapshot;
  for (std::int64_t i = 1; i <= pairs; ++i) snapshot.emplace_back(";s" + std::to_string(i), i);
  return snapshot;
}

void BM_MatchConfirmedTrigger(benchmark::State& state) {
  const auto snapshot = snapshot_of(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(match_confirmed_trigger("Hello ;zz9", TextExpansionConfirmKey::Space, snapshot, true));
  }
}
BENCHMARK(BM_MatchConfirmedTrigger)->Arg(80)->Arg(1000)->Arg(10000);

void BM_MatchTypedTrigger(benchmark::State& state) {
  const auto snapshot = snapshot_of(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(match_typed_trigger("Hello ;zz9", snapshot, true));
}
BENCHMARK(BM_MatchTypedTrigger)->Arg(80)->Arg(1000)->Arg(10000);

// One typed character with the candidate list: snapshot, key, classify,
// ranked candidates (the worker's pure part per key).
void BM_KeyToPayload(benchmark::State& state) {
  TextExpansionCache cache;
  std::vector<Snippet> snippets;
  for (std::int64_t i = 1; i <= 1000; ++i) {
    Snippet s;
    s.id = i;
    s.title = "Snippet " + std::to_string(i);
    s.content = "text " + std::to_string(i);
    s.trigger = ";s" + std::to_string(i);
    snippets.push_back(std::move(s));
  }
  (void)replace_cached_snippets(cache, snippets);
  TextExpansionContext context;
  context.expansion_enabled = true;
  context.app_allowed = true;
  context.app_key = "notepad";
  for (auto _ : state) {
    TextExpansionKeyBuffer buffer;
    buffer.app_key = context.app_key;
    buffer.typed.text = ";s";
    const auto snapshot = snapshot_text_expansion_snippets(cache);
    apply_text_expansion_key(buffer, KeyChar{U'7'}, context, snapshot);
    const auto typed = match_typed_trigger(buffer.typed.text, snapshot, true);
    benchmark::DoNotOptimize(to_json_value(update_text_expansion_candidates(buffer, cache, typed, context)));
  }
}
BENCHMARK(BM_KeyToPayload)->Repetitions(20)->ReportAggregatesOnly(false);

}  // namespace
}  // namespace marlovent::snippets
