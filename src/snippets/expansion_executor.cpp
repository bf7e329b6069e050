/*
 * Carries out one expansion, from a matched trigger to inserted text. perform_text_expansion
 * drives the steps: checks that leave text and clipboard alone, a plan that may already change the
 * clipboard, then Backspaces, insertion, clipboard restore and the use count. The plan holds both
 * the choice between typing and pasting and what is needed to undo the clipboard change, so one
 * plan object must pass through preparation, insertion and restore in that order. The count of
 * presses from send_backspaces tells retype_typed_trigger how much to give back after a failure.
 */
#include "snippets/expansion_executor.h"

#include <array>
#include <limits>
#include <vector>

#include "clipboard/clipboard_access.h"
#include "clipboard/source_app.h"
#include "core/utf8.h"
#include "platform/key_batch.h"
#include "platform/paste_keystroke.h"
#include "platform/vk.h"
#include "snippets/app_allow_list.h"
#include "snippets/snippet_store.h"

namespace marlovent::snippets {

using Kind = TextExpansionError::Kind;
using platform::InputEvent;

namespace {

// Backspaces are only ever asked for a typed trigger (at most 65
// characters); anything that would overflow the batch is refused whole.
constexpr std::uint64_t kMaxBackspaces = std::numeric_limits<std::uint32_t>::max() / 2;

TextExpansionError fail(Kind kind) { return TextExpansionError(kind); }

// Tells an empty clipboard from one holding something other than text. Both read as no text, but
// the first can be put back by clearing it.
bool clipboard_holds_nothing(platform::Clipboard& clipboard) {
  for (const platform::Fmt format : platform::kAllFormats) {
    if (clipboard.available(format)) return false;
  }
  return true;
}

// Whole presses in an accepted prefix of down/up pairs: a press whose down
// got through was released by send_releasing, so it took effect.
std::uint64_t presses_done(std::size_t accepted) { return (accepted + 1) / 2; }

// Rebuilds what the user had typed. The typed form wins over the stored trigger, and the confirm
// key counts if it reached the field: ";sig" with an inserted Space gives five characters,
// otherwise four.
std::string typed_back_text(const TextExpansionMatch& match) {
  std::string text = match.typed_trigger ? *match.typed_trigger : match.trigger;
  if (match.confirm_key_inserted) {
    switch (match.confirm_key) {
      case TextExpansionConfirmKey::Space: text += ' '; break;
      case TextExpansionConfirmKey::Enter: text += '\n'; break;
      case TextExpansionConfirmKey::Tab: text += '\t'; break;
    }
  }
  return text;
}

}  // namespace

std::string_view TextExpansionError::reason() const {
  // Indexed by the numeric value of Kind, so the names must keep the enum's order, and a new Kind
  // needs an entry at the same position.
  constexpr std::array<std::string_view, 8> kReasons = {
      "busy", "missing_snippet", "storage", "clipboard", "clipboard_restore_unavailable", "keyboard",
      "target_unavailable", "unsupported"};
  return kReasons[static_cast<std::size_t>(kind_)];
}

std::string text_expansion_error_message(const TextExpansionError& error) {
  switch (error.kind()) {
    case Kind::Busy: return "別のスニペットを展開中です。少し待ってからもう一度お試しください";
    case Kind::MissingSnippet: return "スニペットが見つかりませんでした";
    case Kind::ClipboardRestoreUnavailable: return "元のクリップボードを復元できないため展開を中止しました";
    case Kind::TargetUnavailable: return "入力先が変わったため展開できませんでした。呼び出し文字は残っています。";
    case Kind::Unsupported: return "この環境ではスニペット自動展開を利用できません";
    // Storage, Clipboard and Keyboard end here, so the detail they may carry stays out of the
    // message.
    default: return "スニペットを展開できませんでした";
  }
}

bool is_expansion_target_ready(ExpansionDesk& desk, const settings::AppSettings& settings) {
  const auto app = clipboard::foreground_source_app(desk.platform.desktop, desk.platform.processes);
  // An application that cannot be identified is passed as no value, leaving the decision to the
  // allow list.
  if (!is_text_expansion_allowed_for_app(settings, app ? std::optional<std::string_view>(*app) : std::nullopt)) {
    return false;
  }
  const platform::Wnd window = desk.platform.desktop.foreground();
  if (!window) return false;
  const auto [found, control] = desk.target.focused_child_of_window(window);
  return desk.target.accepts_keyboard(window, found ? std::optional(control) : std::nullopt);
}

ExpansionResult<TextExpansionInsertPlan> prepare_expansion_insert(platform::Clipboard& clipboard,
                                                                  std::string_view text, bool restore,
                                                                  const AnnounceClipboardWrite& announce) {
  // Both conditions must hold: 80 characters on one line are typed, 81 are pasted, and a short
  // text with a line break is pasted too. A typed plan returns here, before the clipboard is
  // touched.
  if (core::char_count(text) <= TYPED_TEXT_LIMIT_CHARS && text.find_first_of("\n\r") == std::string_view::npos) {
    return TypedPlan{std::string(text)};
  }
  PastedPlan plan;
  if (restore) {
    // Must precede the write below, which replaces the content. A failed read, found text and no
    // text are three separate outcomes; refusing at this point leaves clipboard and trigger as
    // they were.
    auto saved = clipboard::read_clipboard_text_if_there(clipboard);
    if (!saved) return std::unexpected(fail(Kind::ClipboardRestoreUnavailable));
    if (*saved) {
      plan.saved = std::move(**saved);
    } else if (clipboard_holds_nothing(clipboard)) {
      // Nothing is lost by emptying it again afterwards.
      plan.saved_empty = true;
    } else {
      // An image or files cannot be put back as text: they stay untouched.
      return std::unexpected(fail(Kind::ClipboardRestoreUnavailable));
    }
  }
  if (announce) announce(text);
  if (auto written = clipboard::write_clipboard_text(clipboard, text); !written) {
    return std::unexpected(TextExpansionError(Kind::Clipboard, written.error()));
  }
  // Without restore, saved and saved_empty keep their defaults, so the later restore does nothing.
  return plan;
}

ExpansionResult<void> send_backspaces(platform::Input& input, std::uint64_t count, std::uint64_t* erased) {
  if (erased != nullptr) *erased = 0;
  if (count == 0) return {};
  if (count > kMaxBackspaces) return std::unexpected(fail(Kind::Keyboard));
  std::vector<InputEvent> events;
  events.reserve(static_cast<std::size_t>(count) * 2);
  for (std::uint64_t i = 0; i < count; ++i) {
    events.push_back(InputEvent::key_down(platform::VK_BACK));
    events.push_back(InputEvent::key_up(platform::VK_BACK));
  }
  const std::size_t accepted = platform::send_releasing(input, events);
  // Stored before the success check because the caller needs the partial count on failure: if 5 of
  // 10 events are accepted, (5 + 1) / 2 = 3 characters count as erased.
  if (erased != nullptr) *erased = presses_done(accepted);
  if (accepted < events.size()) return std::unexpected(fail(Kind::Keyboard));
  return {};
}

ExpansionResult<void> send_unicode_text(platform::Input& input, std::string_view text) {
  if (text.empty()) return {};
  std::vector<InputEvent> events;
  // Works per UTF-16 unit, so a character encoded as a surrogate pair takes four events. When the
  // send falls short, part of the text may already be in the field.
  for (char16_t unit : core::to_utf16(text)) {
    events.push_back(InputEvent::unit_down(unit));
    events.push_back(InputEvent::unit_up(unit));
  }
  if (platform::send_releasing(input, events) < events.size()) return std::unexpected(fail(Kind::Keyboard));
  return {};
}

ExpansionResult<void> insert_expansion_text(const platform::Platform& on, const TextExpansionInsertPlan& plan) {
  if (const auto* typed = std::get_if<TypedPlan>(&plan)) return send_unicode_text(on.input, typed->text);
  const std::array<InputEvent, 4> paste =
      platform::paste_keystroke(on.desktop, on.clipboard, on.desktop.foreground());
  if (platform::send_releasing(on.input, paste) < paste.size()) return std::unexpected(fail(Kind::Keyboard));
  // The target reads the clipboard when it handles the keys, not when they are sent. Without the
  // wait, the caller could restore the old content first and the target would paste that.
  on.clock.sleep_ms(EXPANSION_PASTE_DELAY_MS);
  return {};
}

// Uses up the saved state before changing the clipboard, so a second call with the same plan does
// nothing.
void restore_expansion_clipboard(platform::Clipboard& clipboard, TextExpansionInsertPlan& plan,
                                 const AnnounceClipboardWrite& announce) {
  auto* pasted = std::get_if<PastedPlan>(&plan);
  if (pasted == nullptr) return;
  if (pasted->saved_empty) {
    pasted->saved_empty = false;
    core::discard(clipboard::clear_clipboard(clipboard),
                  "restoring the user's clipboard is best effort after the expansion is done");
    return;
  }
  if (!pasted->saved) return;
  const std::string saved = std::move(*pasted->saved);
  // Moving the string out leaves the optional engaged, so it needs an explicit reset.
  pasted->saved.reset();
  if (announce) announce(saved);
  core::discard(clipboard::write_clipboard_text(clipboard, saved),
                "restoring the user's clipboard is best effort after the expansion is done");
}

ExpansionResult<void> retype_typed_trigger(platform::Input& input, const TextExpansionMatch& match,
                                           std::uint64_t erased) {
  const std::string text = typed_back_text(match);
  const std::size_t chars = core::char_count(text);
  // Backspace removes from the end, so the erased part is the tail. For ";sig " with 2 erased, the
  // text restarts at character 3, giving "g ". Larger counts are capped at the full length, and 0
  // sends nothing.
  const std::size_t keep = erased >= chars ? chars : static_cast<std::size_t>(erased);
  return send_unicode_text(input, std::string_view(text).substr(core::byte_offset_of_char(text, chars - keep)));
}

void emit_text_expansion_failed(ExpansionDesk& desk, const TextExpansionError& error) {
  if (!desk.emit) return;
  desk.emit(TEXT_EXPANSION_FAILED_EVENT.name, TEXT_EXPANSION_FAILED_EVENT.payload({std::string(error.reason())}));
}

// Inserts the text supplied by the caller; the stored snippet is loaded to confirm that it exists.
// Failures before the plan return without an event, while those from the plan through the
// insertion also emit one.
ExpansionResult<Snippet> perform_text_expansion(TextExpansionManager& manager, ExpansionDesk& desk,
                                                storage::ClipboardRepository& repository,
                                                const settings::AppSettings& settings,
                                                const TextExpansionMatch& match, std::string_view text,
                                                bool restore_paste_target) {
  // Kept in a local until return, so its lifetime spans the erase, the insertion and the clipboard
  // restore.
  auto busy = manager.try_begin();
  if (!busy) return std::unexpected(fail(Kind::Busy));
  // Focus has to come back before the readiness test, which examines whatever window is in the
  // foreground.
  if (restore_paste_target && (desk.windows == nullptr || !desk.target.focus_restore(*desk.windows))) {
    return std::unexpected(fail(Kind::TargetUnavailable));
  }
  if (!is_expansion_target_ready(desk, settings)) return std::unexpected(fail(Kind::TargetUnavailable));
  if (text.empty()) return std::unexpected(fail(Kind::MissingSnippet));
  auto snippet = get_snippet(repository, match.snippet_id);
  if (!snippet) return std::unexpected(fail(Kind::Storage));
  if (!*snippet) return std::unexpected(fail(Kind::MissingSnippet));

  platform::Clipboard& clipboard = desk.platform.clipboard;
  platform::Input& input = desk.platform.input;
  const AnnounceClipboardWrite announce = [own = manager.own_clipboard_writes(),
                                           &clock = desk.platform.clock](std::string_view written) {
    own->announce(written, clock.mono());
  };
  auto plan = prepare_expansion_insert(clipboard, text, settings.snippet_expansion_clipboard_restore, announce);
  if (!plan) {
    emit_text_expansion_failed(desk, plan.error());
    return std::unexpected(std::move(plan.error()));
  }
  desk.platform.clock.sleep_ms(EXPANSION_SETTLE_DELAY_MS);
  std::uint64_t erased = 0;
  if (auto erase = send_backspaces(input, match.delete_char_count, &erased); !erase) {
    // No paste keystroke has been sent yet, so the clipboard can be put back at once. erased also
    // covers a partial erase.
    restore_expansion_clipboard(clipboard, *plan, announce);
    core::discard(retype_typed_trigger(input, match, erased),
                  "the expansion already failed and says so; retyping the trigger is a courtesy");
    emit_text_expansion_failed(desk, erase.error());
    return std::unexpected(std::move(erase.error()));
  }
  if (auto inserted = insert_expansion_text(desk.platform, *plan); !inserted) {
    core::discard(retype_typed_trigger(input, match, erased),
                  "the expansion already failed and says so; retyping the trigger is a courtesy");
    restore_expansion_clipboard(clipboard, *plan, announce);
    emit_text_expansion_failed(desk, inserted.error());
    return std::unexpected(std::move(inserted.error()));
  }
  restore_expansion_clipboard(clipboard, *plan, announce);
  // The text is already in the target, so a failure from here on is returned without retyping or
  // an event.
  auto used = record_snippet_use(repository, match.snippet_id);
  if (!used) return std::unexpected(fail(Kind::Storage));
  if (!*used) return std::unexpected(fail(Kind::MissingSnippet));
  return std::move(**used);
}

// Reads the content before the busy check, so a missing snippet is reported even while another
// expansion runs. Passing false works on the foreground window as it is.
ExpansionResult<void> expand_text_expansion_match(TextExpansionManager& manager, ExpansionDesk& desk,
                                                  storage::ClipboardRepository& repository,
                                                  const settings::AppSettings& settings,
                                                  const TextExpansionMatch& match) {
  auto content = get_snippet_content(repository, match.snippet_id);
  if (!content) return std::unexpected(fail(Kind::Storage));
  if (!*content) return std::unexpected(fail(Kind::MissingSnippet));
  auto done = perform_text_expansion(manager, desk, repository, settings, match, **content, false);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

}  // namespace marlovent::snippets
