/*
 * Carries out the snippet commands and turns each outcome into a snippet or a finished message.
 * Create and update store the row first and then bring the expansion cache in line with it. Copy
 * and paste settle the text, put it out and count the use last, so an output that fails is not
 * counted. The expansion command checks the match sent by the page before it loads the settings
 * and starts the expansion.
 */
#include "snippets/snippet_bodies.h"

#include "clipboard/clipboard_access.h"
#include "settings/load_settings.h"
#include "snippets/snippet_store.h"

namespace marlovent::snippets {

using Kind = storage::ClipboardRepositoryError::Kind;

namespace {

// A stored snippet goes into the cache; a failed change there reloads it.
void refresh_cache(storage::ClipboardRepository& repository, TextExpansionCache& cache, const Snippet& snippet) {
  if (!upsert_cached_snippet(cache, snippet)) recover_text_expansion_cache(cache, repository);
}

// Unpacks two layers: a repository error becomes its message, and a result without a snippet asks
// for the content. The cache is touched only after both checks, so it does not take in a snippet
// that was not stored.
SnippetAnswer<Snippet> stored_answer(storage::ClipboardRepository& repository, TextExpansionCache& cache,
                                     storage::RepositoryResult<std::optional<Snippet>>&& stored) {
  if (!stored) return std::unexpected(snippet_error_message(stored.error()));
  if (!*stored) return std::unexpected(std::string(SNIPPET_CONTENT_REQUIRED));
  refresh_cache(repository, cache, **stored);
  return std::move(**stored);
}

// The content to output: the given one, or the stored one.
SnippetAnswer<std::string> output_content(storage::ClipboardRepository& repository, std::int64_t id,
                                          std::optional<std::string> content) {
  // The snippet is looked up even though its text is given, so an id that no longer exists is
  // refused before anything reaches the clipboard or the paste target.
  if (content) {
    auto snippet = get_snippet(repository, id);
    if (!snippet) return std::unexpected(snippet_error_message(snippet.error()));
    if (!*snippet) return std::unexpected(std::string(SNIPPET_NOT_FOUND));
    return std::move(*content);
  }
  auto stored = get_snippet_content(repository, id);
  if (!stored) return std::unexpected(snippet_error_message(stored.error()));
  if (!*stored) return std::unexpected(std::string(SNIPPET_NOT_FOUND));
  return std::move(**stored);
}

// Answers the snippet as the repository returns it after recording the use. The text is already
// out when this runs, so an error from here does not mean that nothing was copied or pasted.
SnippetAnswer<Snippet> counted(storage::ClipboardRepository& repository, std::int64_t id) {
  auto used = record_snippet_use(repository, id);
  if (!used) return std::unexpected(snippet_error_message(used.error()));
  if (!*used) return std::unexpected(std::string(SNIPPET_NOT_FOUND));
  return std::move(**used);
}

}  // namespace

// The two trigger errors have their own text because the user can correct them in the form; kinds
// not named here share the last message.
std::string snippet_error_message(const storage::ClipboardRepositoryError& error) {
  switch (error.kind()) {
    case Kind::NotFound:
      return std::string(SNIPPET_NOT_FOUND);
    case Kind::DuplicateSnippetTrigger:
      return "この呼び出し文字はすでに使われています";
    case Kind::InvalidSnippetTrigger:
      return "呼び出し文字は ;mail のような形式で入力してください";
    default:
      return "スニペットを読み込めませんでした";
  }
}

SnippetAnswer<Snippet> create_snippet(storage::ClipboardRepository& repository, TextExpansionCache& cache,
                                      SnippetFields fields) {
  // The null pointer says that there is no earlier snippet to build on.
  return stored_answer(repository, cache, insert_snippet(repository, build_snippet_input(std::move(fields), nullptr)));
}

SnippetAnswer<Snippet> update_snippet(storage::ClipboardRepository& repository, TextExpansionCache& cache,
                                      std::int64_t id, SnippetFields fields) {
  // The stored snippet is read first because building the new input takes it along with the
  // fields. The pointer passed below refers to this local result, which stays alive until the
  // update has returned.
  auto stored = get_snippet(repository, id);
  if (!stored) return std::unexpected(snippet_error_message(stored.error()));
  if (!*stored) return std::unexpected(std::string(SNIPPET_NOT_FOUND));
  return stored_answer(repository, cache,
                       update_snippet_row(repository, id, build_snippet_input(std::move(fields), &**stored)));
}

SnippetAnswer<Snippet> copy_snippet(storage::ClipboardRepository& repository, platform::Clipboard& clipboard,
                                    std::int64_t id, std::optional<std::string> content) {
  auto text = output_content(repository, id, std::move(content));
  if (!text) return std::unexpected(std::move(text.error()));
  // Returning here keeps a failed copy out of the use count.
  if (!clipboard::write_clipboard_text(clipboard, *text)) return std::unexpected(std::string(SNIPPET_COPY_FAILED));
  return counted(repository, id);
}

SnippetAnswer<Snippet> paste_snippet(storage::ClipboardRepository& repository, const PasteText& paste,
                                     std::int64_t id, std::optional<std::string> content) {
  auto text = output_content(repository, id, std::move(content));
  if (!text) return std::unexpected(std::move(text.error()));
  // A failed paste answers the message of the clipboard layer and, like a failed copy, is not
  // counted.
  if (auto pasted = paste(*text); !pasted) return std::unexpected(clipboard::paste_error_message(pasted.error()));
  return counted(repository, id);
}

SnippetAnswer<Snippet> expand_text_expansion_snippet(ExpansionDesk& desk, storage::ClipboardRepository& repository,
                                                     storage::SettingsRepository& settings,
                                                     TextExpansionManager& manager, std::int64_t id,
                                                     std::string_view content, const TextExpansionMatch& match) {
  constexpr std::string_view kNotExpanded = "スニペットを展開できませんでした";
  // The id arrives apart from the match, so both have to name the same snippet.
  if (id != match.snippet_id) return std::unexpected(std::string(SNIPPET_NOT_FOUND));
  // The counts come from the page: only those of a real typed trigger may
  // decide how many characters are erased in another application.
  const std::uint64_t expected_delete = match.trigger_char_count + (match.confirm_key_inserted ? 1 : 0);
  // For ;mail confirmed with an inserted Space, 5 + 1 = 6 is the only delete count accepted; with
  // a key that was not inserted it is 5. A match claiming 5 typed and 40 to delete is refused, and
  // so is a typed count above the longest allowed trigger.
  if (match.trigger_char_count > SNIPPET_TRIGGER_MAX_CHARS || match.delete_char_count != expected_delete) {
    return std::unexpected(std::string(kNotExpanded));
  }
  // The settings are read again for this call, since the user may have spent some time filling in
  // the variables. If they cannot be read, nothing is expanded.
  auto loaded = settings::load_settings(settings);
  if (!loaded) return std::unexpected(std::string(kNotExpanded));
  auto expanded = perform_text_expansion(manager, desk, repository, *loaded, match, content, true);
  // Failures of the expansion itself get their own message, apart from the general one used for
  // the checks above.
  if (!expanded) return std::unexpected(text_expansion_error_message(expanded.error()));
  return std::move(*expanded);
}

}  // namespace marlovent::snippets
