/*
 * Finds a free trigger for a snippet from its title, category and content. trigger_candidates puts
 * base words of known keywords first and adds slugs of the snippet's own text after them.
 * suggest_snippet_trigger tries these in order against the stored snippets, first as they are,
 * then with a number appended. The first free one is written into the snippet; if none is free, an
 * error is returned.
 */
#include "snippets/trigger_suggestion.h"

#include <array>
#include <optional>

#include "core/text_helpers.h"
#include "core/unicode_tables.h"
#include "core/utf8.h"

namespace marlovent::snippets {

namespace {

// A hit on any keyword stands for the base, which is what ends up in the trigger.
struct KeywordGroup {
  std::string_view base;
  std::array<std::string_view, 4> keywords;  // empty entries unused
};

// Within one text, bases are collected in table order, not in order of appearance, so earlier
// groups take precedence. Keywords are compared with lowercased text and must be lowercase.
constexpr std::array<KeywordGroup, 12> kKeywordGroups = {{
    {"gitstatus", {"git status", "git-status"}},
    {"build", {"npm run build", "pnpm build", "cargo build"}},
    {"review", {"code review", "コードレビュー", "レビュー", "review"}},
    {"reply", {"reply", "response", "返信", "返信文"}},
    {"mail", {"mail", "email", "メール"}},
    {"kakunin", {"確認完了", "確認", "check", "confirmed"}},
    {"thanks", {"ありがとう", "お礼", "thanks", "thank you"}},
    {"prompt", {"prompt", "プロンプト"}},
    {"bug", {"bug", "バグ", "不具合"}},
    {"invoice", {"invoice", "請求", "注文", "領収"}},
    {"json", {"json"}},
    {"memo", {"memo", "note", "メモ"}},
}};

// Keywords further into a long text than this many characters are not seen.
constexpr std::size_t kKeywordWindowChars = 2000;
constexpr std::size_t kSlugMaxChars = 32;

// Appends the bases found and skips those an earlier call already added. The views point into the
// constant table, so they stay valid after the lowered copy is gone.
void add_bases(std::string_view text, std::vector<std::string_view>& bases) {
  const std::string lowered = core::unicode_lowercase(core::truncate_chars(text, kKeywordWindowChars));
  for (const auto& group : kKeywordGroups) {
    bool found = false;
    for (std::string_view keyword : group.keywords) {
      if (!keyword.empty() && lowered.find(keyword) != std::string::npos) found = true;
    }
    if (found && std::find(bases.begin(), bases.end(), group.base) == bases.end()) bases.push_back(group.base);
  }
}

// Returns the line untrimmed, as a view into content that must not outlive it. Empty or all-blank
// content gives nothing.
std::optional<std::string_view> first_nonblank_line(std::string_view content) {
  std::size_t start = 0;
  while (start <= content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!core::trim_unicode_whitespace(line).empty()) return line;
    if (end == content.size()) break;
    start = end + 1;
  }
  return std::nullopt;
}

// Skipped means the trigger is not storable and no query was made; the caller moves on just as for
// Taken.
enum class Try { Free, Taken, Skipped };

storage::RepositoryResult<Try> try_trigger(storage::Statement& exists, const std::string& trigger,
                                           NormalizedSnippet& snippet) {
  if (!is_storable_trigger(trigger)) return Try::Skipped;
  const std::string normalized = normalize_trigger(trigger);
  // The statement is shared by all tries, and SQLite refuses new bindings on a stepped statement
  // until it is reset.
  exists.reset();
  if (auto bound = exists.bind_text(1, normalized); !bound) return storage::database_failure(std::move(bound.error()));
  auto stepped = exists.step();
  if (!stepped) return storage::database_failure(std::move(stepped.error()));
  if (*stepped && exists.column_int64(0) != 0) return Try::Taken;
  // The snippet is changed only on success, so failed tries leave no half-set trigger behind.
  snippet.trigger = trigger;
  snippet.trigger_normalized = normalized;
  return Try::Free;
}

}  // namespace

// Characters outside a-z, 0-9 and "-" are dropped, not replaced: "Code Review" becomes
// "codereview". Leading, doubled and trailing hyphens go too, so "-git--status-" becomes
// "git-status".
void slugify_trigger(std::string_view text, std::vector<std::string>& list, std::set<std::string>& seen) {
  std::string lowered = core::unicode_lowercase(text);
  std::string slug;
  for (char c : lowered) {
    if (slug.size() >= kSlugMaxChars) break;
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum) {
      slug.push_back(c);
    } else if (c == '-' && !slug.empty() && slug.back() != '-') {
      slug.push_back(c);
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  // Validity is tested first, so a refused slug is not recorded as seen. The set takes a copy
  // before the slug is moved into the list.
  if (is_valid_trigger_body(slug) && seen.insert(slug).second) list.push_back(std::move(slug));
}

// Title keywords come before those of the category and content. A snippet whose only keywords are
// in the title "Review memo" gives "review", "reviewmemo", "memo"; the title's own slug is then a
// duplicate and is dropped.
std::vector<std::string> trigger_candidates(const NormalizedSnippet& snippet) {
  std::vector<std::string_view> bases;
  add_bases(snippet.title, bases);
  if (snippet.category) add_bases(*snippet.category, bases);
  add_bases(snippet.content, bases);

  std::vector<std::string> list;
  std::set<std::string> seen;
  if (!bases.empty()) {
    slugify_trigger(bases.front(), list, seen);
    for (std::size_t i = 1; i < bases.size(); ++i) slugify_trigger(std::string(bases.front()) + std::string(bases[i]), list, seen);
    for (std::size_t i = 1; i < bases.size(); ++i) slugify_trigger(bases[i], list, seen);
  }
  slugify_trigger(snippet.title, list, seen);
  if (snippet.category) slugify_trigger(*snippet.category, list, seen);
  if (auto line = first_nonblank_line(snippet.content)) slugify_trigger(*line, list, seen);
  // Guarantees at least one candidate, for instance when the text has no ASCII letters or digits.
  if (list.empty()) list.emplace_back("snippet");
  return list;
}

storage::RepositoryResult<void> suggest_snippet_trigger(storage::Connection& connection, NormalizedSnippet& snippet) {
  const auto candidates = trigger_candidates(snippet);
  auto exists = connection.prepare("SELECT EXISTS(SELECT 1 FROM snippets WHERE trigger_normalized = ?1)");
  if (!exists) return storage::database_failure(std::move(exists.error()));
  for (const auto& candidate : candidates) {
    auto tried = try_trigger(*exists, ";" + candidate, snippet);
    if (!tried) return std::unexpected(std::move(tried.error()));
    if (*tried == Try::Free) return {};
  }
  // One candidate goes through all its numbers before the next gets a turn: after ";memo" come
  // ";memo2", ";memo3" and so on.
  for (const auto& candidate : candidates) {
    for (int n = 2; n <= 999; ++n) {
      const std::string digits = std::to_string(n);
      // Slugs are ASCII, so characters are bytes here.
      std::string cut = candidate.substr(0, kSlugMaxChars - digits.size());
      while (!cut.empty() && cut.back() == '-') cut.pop_back();
      auto tried = try_trigger(*exists, ";" + cut + digits, snippet);
      if (!tried) return std::unexpected(std::move(tried.error()));
      if (*tried == Try::Free) return {};
    }
  }
  // Reached when each plain and numbered form was taken or not storable.
  return std::unexpected(storage::ClipboardRepositoryError::invalid_snippet_trigger());
}

}  // namespace marlovent::snippets
