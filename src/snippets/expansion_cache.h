#pragma once

// The in-memory index of the expandable snippets, so that the expansion
// worker never queries the database while keys are being typed. One lock
// guards one map from normalised trigger to entry.

#include <compare>
#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/poisonable_mutex.h"
#include "snippets/snippet_records.h"
#include "snippets/trigger_matcher.h"
#include "storage/clipboard_repository.h"

namespace marlovent::snippets {

struct TextExpansionSnippet {
  std::string trigger;
  std::string title;
  std::string content;
  std::string variables_json;
  std::string updated_at;
  std::optional<std::string> category;
  std::optional<std::string> description;
  std::optional<std::string> last_used_at;
  std::int64_t snippet_id = 0;
  std::int64_t use_count = 0;
  bool enabled = true;
  friend bool operator==(const TextExpansionSnippet&, const TextExpansionSnippet&) = default;
};

enum class TextExpansionCacheError { Storage, Lock, Json };

class TextExpansionCache {
 public:
  using Map = std::unordered_map<std::string, TextExpansionSnippet>;
  core::PoisonableMutex<Map>& entries() { return entries_; }

 private:
  core::PoisonableMutex<Map> entries_;
};

template <class T>
using CacheResult = core::Expected<T, TextExpansionCacheError>;

std::optional<TextExpansionSnippet> snippet_to_cache_entry(const Snippet& snippet);
// Every enabled snippet with a trigger, in the list order.
CacheResult<std::size_t> load_text_expansion_cache(TextExpansionCache& cache,
                                                   storage::ClipboardRepository& repository);
CacheResult<std::size_t> replace_cached_snippets(TextExpansionCache& cache, const std::vector<Snippet>& snippets);
CacheResult<bool> upsert_cached_snippet(TextExpansionCache& cache, const Snippet& snippet);
CacheResult<bool> remove_cached_snippet(TextExpansionCache& cache, std::int64_t snippet_id);
void clear_text_expansion_cache(TextExpansionCache& cache);
TriggerSnapshot snapshot_text_expansion_snippets(TextExpansionCache& cache);
std::optional<TextExpansionSnippet> find_cached_snippet(TextExpansionCache& cache, std::string_view trigger);
std::vector<TextExpansionSnippet> find_cached_snippets_by_prefix(TextExpansionCache& cache, std::string_view prefix,
                                                                 std::size_t max_count,
                                                                 const std::optional<std::string>& app_key);
std::int64_t score_text_expansion_candidate(const TextExpansionSnippet& entry, std::string_view typed,
                                            const std::optional<std::string>& app_key);
std::strong_ordering compare_text_expansion_candidates(const TextExpansionSnippet& a, const TextExpansionSnippet& b,
                                                       std::string_view typed,
                                                       const std::optional<std::string>& app_key);

// A failed change of the cache: reload it from the store, and empty it
// only when that fails too, so one failed write does not switch every
// trigger off for the rest of the run.
void recover_text_expansion_cache(TextExpansionCache& cache, storage::ClipboardRepository& repository);

}  // namespace marlovent::snippets
