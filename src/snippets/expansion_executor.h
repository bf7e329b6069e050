#pragma once

// Replaces a trigger just typed in another application with its snippet's
// text: Backspaces erase the trigger, then the text is typed as Unicode
// input or, when long or multi-line, pasted with Ctrl+V (the user's
// clipboard text put back afterwards when the setting asks). One expansion
// at a time; a failure after the erase types the erased text back.

#include <cstdint>
#include "core/expected.h"
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "clipboard/paste_target.h"
#include "core/json.h"
#include "platform/platform.h"
#include "core/event_kind.h"
#include "settings/settings_records.h"
#include "snippets/expansion_manager.h"
#include "snippets/snippet_records.h"
#include "snippets/trigger_matcher.h"
#include "storage/clipboard_repository.h"

namespace marlovent::snippets {

inline constexpr std::size_t TYPED_TEXT_LIMIT_CHARS = 80;
inline constexpr std::int64_t EXPANSION_SETTLE_DELAY_MS = 24;
inline constexpr std::int64_t EXPANSION_PASTE_DELAY_MS = 180;
// Why a chosen snippet was not typed, by TextExpansionError::reason.
struct TextExpansionFailure {
  std::string reason;
};
constexpr auto describe(const TextExpansionFailure*) {
  return core::record("TextExpansionFailure", core::field("reason", &TextExpansionFailure::reason));
}
inline constexpr core::EventKind<TextExpansionFailure> TEXT_EXPANSION_FAILED_EVENT{"text-expansion-failed"};

class TextExpansionError {
 public:
  enum class Kind { Busy, MissingSnippet, Storage, Clipboard, ClipboardRestoreUnavailable, Keyboard,
                    TargetUnavailable, Unsupported };
  explicit TextExpansionError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind() const { return kind_; }
  std::string_view reason() const;

 private:
  Kind kind_;
  std::string detail_;  // the facility's text; never shown or logged
};

template <class T>
using ExpansionResult = core::Expected<T, TextExpansionError>;

struct TypedPlan {
  std::string text;
};
struct PastedPlan {
  std::optional<std::string> saved;
  // The clipboard held nothing at all: it is put back by emptying it.
  bool saved_empty = false;
};

// Told each text just before the executor puts it on the clipboard.
using AnnounceClipboardWrite = std::function<void(std::string_view text)>;
using TextExpansionInsertPlan = std::variant<TypedPlan, PastedPlan>;

// The desktop an expansion acts on.
struct ExpansionDesk {
  platform::Platform platform;
  clipboard::PasteTarget& target;
  // Our windows, for bringing the paste target back (command path only).
  clipboard::AppWindows* windows = nullptr;
  // Sends one event to the user interface; may be empty.
  std::function<void(std::string_view event, const core::Json& payload)> emit;
};

bool is_expansion_target_ready(ExpansionDesk& desk, const settings::AppSettings& settings);
ExpansionResult<TextExpansionInsertPlan> prepare_expansion_insert(platform::Clipboard& clipboard,
                                                                  std::string_view text, bool restore,
                                                                  const AnnounceClipboardWrite& announce = {});
// Each answers the number of whole key presses that went through.
ExpansionResult<void> send_backspaces(platform::Input& input, std::uint64_t count, std::uint64_t* erased = nullptr);
ExpansionResult<void> send_unicode_text(platform::Input& input, std::string_view text);
// Types a typed plan; pastes a pasted one with the keys the focused window
// pastes with.
ExpansionResult<void> insert_expansion_text(const platform::Platform& on, const TextExpansionInsertPlan& plan);
void restore_expansion_clipboard(platform::Clipboard& clipboard, TextExpansionInsertPlan& plan,
                                 const AnnounceClipboardWrite& announce = {});
// Types back the last `erased` characters of what the user had typed (the
// typed trigger and the confirm key when it reached the field).
ExpansionResult<void> retype_typed_trigger(platform::Input& input, const TextExpansionMatch& match,
                                           std::uint64_t erased);
void emit_text_expansion_failed(ExpansionDesk& desk, const TextExpansionError& error);

ExpansionResult<Snippet> perform_text_expansion(TextExpansionManager& manager, ExpansionDesk& desk,
                                                storage::ClipboardRepository& repository,
                                                const settings::AppSettings& settings,
                                                const TextExpansionMatch& match, std::string_view text,
                                                bool restore_paste_target);
ExpansionResult<void> expand_text_expansion_match(TextExpansionManager& manager, ExpansionDesk& desk,
                                                  storage::ClipboardRepository& repository,
                                                  const settings::AppSettings& settings,
                                                  const TextExpansionMatch& match);

// The message of the command path for each reason.
std::string text_expansion_error_message(const TextExpansionError& error);

}  // namespace marlovent::snippets
