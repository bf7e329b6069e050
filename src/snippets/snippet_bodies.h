#pragma once

// The bodies of the snippet commands: each answers its value or one
// finished message text.

#include <cstdint>
#include "core/expected.h"
#include <functional>
#include <string>
#include <string_view>

#include "clipboard/clipboard_output.h"
#include "platform/clipboard.h"
#include "snippets/expansion_cache.h"
#include "snippets/expansion_executor.h"
#include "storage/settings_repository.h"
#include "snippets/snippet_records.h"
#include "snippets/snippet_rules.h"
#include "storage/clipboard_repository.h"

namespace marlovent::snippets {

inline constexpr std::string_view SNIPPET_NOT_FOUND = "スニペットが見つかりませんでした";
inline constexpr std::string_view SNIPPET_CONTENT_REQUIRED = "スニペット本文を入力してください";
inline constexpr std::string_view SNIPPET_COPY_FAILED = "スニペットをコピーできませんでした";

template <class T>
using SnippetAnswer = core::Expected<T, std::string>;

std::string snippet_error_message(const storage::ClipboardRepositoryError& error);

// Puts a text into the paste target (the paste flow of the clipboard layer).
using PasteText = std::function<clipboard::OutputResult<void>(std::string_view text)>;

SnippetAnswer<Snippet> create_snippet(storage::ClipboardRepository& repository, TextExpansionCache& cache,
                                      SnippetFields fields);
SnippetAnswer<Snippet> update_snippet(storage::ClipboardRepository& repository, TextExpansionCache& cache,
                                      std::int64_t id, SnippetFields fields);
// `content`: the text with the variables filled in; none: the stored text.
SnippetAnswer<Snippet> copy_snippet(storage::ClipboardRepository& repository, platform::Clipboard& clipboard,
                                    std::int64_t id, std::optional<std::string> content);
SnippetAnswer<Snippet> paste_snippet(storage::ClipboardRepository& repository, const PasteText& paste,
                                     std::int64_t id, std::optional<std::string> content);

// The second half of an expansion whose snippet has variables: the page
// sends the filled-in text with the match the worker held back. A match
// whose counts are not those of a typed trigger is refused before anything
// is typed.
SnippetAnswer<Snippet> expand_text_expansion_snippet(ExpansionDesk& desk, storage::ClipboardRepository& repository,
                                                     storage::SettingsRepository& settings,
                                                     TextExpansionManager& manager, std::int64_t id,
                                                     std::string_view content, const TextExpansionMatch& match);

}  // namespace marlovent::snippets
