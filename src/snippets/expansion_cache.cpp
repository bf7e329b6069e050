/*
 * Keeps the expandable snippets in memory, keyed by normalized trigger, and ranks them for what
 * the user has typed so far. Loading, replacing and upserting all pass through
 * snippet_to_cache_entry, which decides whether a snippet belongs in the cache at all. Access to
 * the map goes through the cache's lock, which can fail: functions that change the cache mostly
 * report this as an error, while lookups answer as if it were empty. Lookups return copies, usable
 * after the lock is released.
 */
#include "snippets/expansion_cache.h"

#include <algorithm>
#include <array>

#include "core/unicode_tables.h"
#include "core/utf8.h"
#include "snippets/snippet_rules.h"
#include "snippets/snippet_store.h"

namespace marlovent::snippets {

namespace {

constexpr std::array<std::string_view, 4> kMailApps = {"outlook", "thunderbird", "mail", "gmail"};
constexpr std::array<std::string_view, 5> kMailWords = {"email", "mail", "reply", "メール", "返信"};
constexpr std::array<std::string_view, 10> kCodeApps = {"code",  "codium",   "cursor",    "devenv",  "rider",
                                                        "idea",  "webstorm", "rustrover", "sublime", "notepad++"};
constexpr std::array<std::string_view, 6> kCodeWords = {"code", "review", "refactor", "dev", "コード", "レビュー"};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

std::int64_t context_bonus(const TextExpansionSnippet& entry, const std::optional<std::string>& app_key) {
  if (!app_key) return 0;
  const std::string key = core::ascii_lower(*app_key);
  // The spaces between the fields keep a word from being found across two of them, since no listed
  // word contains a space.
  const std::string text = core::unicode_lowercase(entry.category.value_or("")) + " " +
                           core::unicode_lowercase(entry.title) + " " +
                           core::unicode_lowercase(entry.description.value_or(""));
  // Names match as substrings, so "vscode" counts as "code". The mail test returns either way: a
  // key that matches both lists is judged by the mail words only.
  if (contains_any(key, kMailApps)) return contains_any(text, kMailWords) ? 900 : 0;
  if (contains_any(key, kCodeApps)) return contains_any(text, kCodeWords) ? 900 : 0;
  return 0;
}

using Map = TextExpansionCache::Map;
Map build_map(const std::vector<Snippet>& snippets);

}  // namespace

std::optional<TextExpansionSnippet> snippet_to_cache_entry(const Snippet& snippet) {
  if (!snippet.enabled) return std::nullopt;
  // The stored normalized trigger is preferred, but either one is normalized again below, so cache
  // keys always have the form that lookups use.
  const auto& raw = snippet.trigger_normalized ? snippet.trigger_normalized : snippet.trigger;
  if (!raw) return std::nullopt;
  std::string trigger = normalize_trigger(*raw);
  // An incomplete trigger gives no entry, just like a disabled snippet or a missing trigger;
  // callers take this as "not cached", not as an error.
  if (!is_complete_trigger(trigger)) return std::nullopt;
  TextExpansionSnippet entry;
  entry.trigger = std::move(trigger);
  entry.title = snippet.title;
  entry.content = snippet.content;
  entry.variables_json = write_snippet_variables_json(snippet.variables);
  entry.updated_at = snippet.updated_at;
  entry.category = snippet.category;
  entry.description = snippet.description;
  entry.last_used_at = snippet.last_used_at;
  entry.snippet_id = snippet.id;
  entry.use_count = snippet.use_count;
  entry.enabled = true;
  return entry;
}

namespace {
Map build_map(const std::vector<Snippet>& snippets) {
  Map map;
  for (const auto& snippet : snippets) {
    // Snippets with the same normalized trigger share one key, and the later one in the list wins.
    if (auto entry = snippet_to_cache_entry(snippet)) map.insert_or_assign(entry->trigger, std::move(*entry));
  }
  return map;
}
}  // namespace

CacheResult<std::size_t> load_text_expansion_cache(TextExpansionCache& cache,
                                                   storage::ClipboardRepository& repository) {
  auto snippets = list_expandable_snippets(repository);
  // Returns before the cache is touched, so a failed read leaves the old entries in place.
  if (!snippets) return std::unexpected(TextExpansionCacheError::Storage);
  return replace_cached_snippets(cache, *snippets);
}

CacheResult<std::size_t> replace_cached_snippets(TextExpansionCache& cache, const std::vector<Snippet>& snippets) {
  // Built before locking, so the lock is held only for the exchange and readers see either the old
  // set or the new one, whole.
  Map fresh = build_map(snippets);
  auto guard = cache.entries().lock();
  if (!guard) return std::unexpected(TextExpansionCacheError::Lock);
  **guard = std::move(fresh);
  return (*guard)->size();
}

CacheResult<bool> upsert_cached_snippet(TextExpansionCache& cache, const Snippet& snippet) {
  auto guard = cache.entries().lock();
  if (!guard) return std::unexpected(TextExpansionCacheError::Lock);
  Map& map = **guard;
  // Removes by id, not by trigger: after a trigger change the entry under the old key would
  // otherwise stay. It runs before the conversion, so a snippet that was just disabled leaves the
  // cache too.
  std::erase_if(map, [&](const auto& pair) { return pair.second.snippet_id == snippet.id; });
  auto entry = snippet_to_cache_entry(snippet);
  if (!entry) return false;
  // Another snippet's entry under the same trigger is replaced here.
  map.insert_or_assign(entry->trigger, std::move(*entry));
  return true;
}

CacheResult<bool> remove_cached_snippet(TextExpansionCache& cache, std::int64_t snippet_id) {
  auto guard = cache.entries().lock();
  if (!guard) return std::unexpected(TextExpansionCacheError::Lock);
  return std::erase_if(**guard, [&](const auto& pair) { return pair.second.snippet_id == snippet_id; }) > 0;
}

void clear_text_expansion_cache(TextExpansionCache& cache) {
  if (auto guard = cache.entries().lock()) (*guard)->clear();
}

void recover_text_expansion_cache(TextExpansionCache& cache, storage::ClipboardRepository& repository) {
  // The failed load kept the old entries; emptying them means nothing expands, rather than text
  // that may be out of date.
  if (!load_text_expansion_cache(cache, repository)) clear_text_expansion_cache(cache);
}

TriggerSnapshot snapshot_text_expansion_snippets(TextExpansionCache& cache) {
  TriggerSnapshot out;
  auto guard = cache.entries().lock();
  // A failed lock looks the same to the caller as an empty cache.
  if (!guard) return out;
  out.reserve((*guard)->size());
  for (const auto& [trigger, entry] : **guard) out.emplace_back(trigger, entry.snippet_id);
  return out;
}

std::optional<TextExpansionSnippet> find_cached_snippet(TextExpansionCache& cache, std::string_view trigger) {
  const std::string key = normalize_trigger(trigger);
  auto guard = cache.entries().lock();
  if (!guard) return std::nullopt;
  const auto found = (*guard)->find(key);
  if (found == (*guard)->end()) return std::nullopt;
  return found->second;
}

std::vector<TextExpansionSnippet> find_cached_snippets_by_prefix(TextExpansionCache& cache, std::string_view prefix,
                                                                 std::size_t max_count,
                                                                 const std::optional<std::string>& app_key) {
  std::vector<TextExpansionSnippet> out;
  if (max_count == 0) return out;
  const std::string typed = normalize_trigger(prefix);
  if (!is_trigger_prefix(typed)) return out;
  auto guard = cache.entries().lock();
  if (!guard) return out;
  for (const auto& [trigger, entry] : **guard) {
    if (trigger.starts_with(typed)) out.push_back(entry);
  }
  // Sorted before the cut below, so max_count keeps the best matches and not the first ones found.
  // Entries that compare equal stay in the map's order.
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
    return compare_text_expansion_candidates(a, b, typed, app_key) == std::strong_ordering::less;
  });
  if (out.size() > max_count) out.resize(max_count);
  return out;
}

std::int64_t score_text_expansion_candidate(const TextExpansionSnippet& entry, std::string_view typed,
                                            const std::optional<std::string>& app_key) {
  std::int64_t score = 0;
  if (typed == entry.trigger) score += 10000;
  const auto trigger_chars = static_cast<std::int64_t>(core::char_count(entry.trigger));
  const auto typed_chars = static_cast<std::int64_t>(core::char_count(typed));
  // Counted in characters, not bytes, so Japanese triggers are measured like Latin ones.
  const std::int64_t distance = std::max<std::int64_t>(0, trigger_chars - typed_chars);
  // Fewer characters left to type score higher: a trigger of 5 with 2 typed has distance 3 and
  // gets 120 * 29 = 3480. From a distance of 32 on, this part is 0.
  score += 120 * std::max<std::int64_t>(0, 32 - distance);
  // A negative count is taken as 0, and the cap limits this part to 600000. Use can outweigh an
  // exact match: 167 uses add 10020, against 10000.
  score += 60 * std::clamp<std::int64_t>(entry.use_count, 0, 10000);
  if (entry.last_used_at) score += 30;
  if (entry.category && !entry.category->empty()) score += 15;
  return score + context_bonus(entry, app_key);
}

std::strong_ordering compare_text_expansion_candidates(const TextExpansionSnippet& a, const TextExpansionSnippet& b,
                                                       std::string_view typed,
                                                       const std::optional<std::string>& app_key) {
  const auto sa = score_text_expansion_candidate(a, typed, app_key);
  const auto sb = score_text_expansion_candidate(b, typed, app_key);
  // The operands are swapped so that the higher score sorts first: 3900 against 3500 compares as
  // less and comes ahead.
  if (sa != sb) return sb <=> sa;
  // On equal scores a snippet that has been used goes before one that has not, then the larger
  // last_used_at goes first, and last comes the title without regard to case.
  if (a.last_used_at.has_value() != b.last_used_at.has_value()) {
    return a.last_used_at ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  if (a.last_used_at && *a.last_used_at != *b.last_used_at) return *b.last_used_at <=> *a.last_used_at;
  return core::unicode_lowercase(a.title) <=> core::unicode_lowercase(b.title);
}

}  // namespace marlovent::snippets
