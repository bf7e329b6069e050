#pragma once

// Pasting: a payload goes on the clipboard, the program's windows step
// aside, the recorded paste target comes back to the front and receives
// Ctrl+V. The copy half (the clipboard writes) is clipboard_output.h.

#include <cstdint>
#include <optional>
#include <string_view>

#include "clipboard/clipboard_output.h"
#include "clipboard/paste_target.h"
#include "core/clock.h"
#include "history/payloads.h"
#include "platform/clipboard.h"
#include "platform/input.h"
#include "storage/clipboard_repository.h"

namespace marlovent::clipboard {

// Between a restored target and the keystroke, so it has settled.
inline constexpr std::int64_t PASTE_SETTLE_DELAY_MS = 160;
// After F2 reopened Explorer's rename box.
inline constexpr std::int64_t RENAME_REOPEN_DELAY_MS = 120;

// Everything one paste works with. The references outlive the call.
struct PasteContext {
  platform::Clipboard& clipboard;
  platform::Input& input;
  core::Clock& clock;
  PasteTarget& target;
  AppWindows& windows;
};

// A history item: its payload in all its forms, then the keystroke part.
OutputResult<void> paste_history_item(PasteContext& context, storage::ClipboardRepository& repository,
                                      std::int64_t id);
// A payload built elsewhere (a saved board item).
OutputResult<void> paste_payload(PasteContext& context, const history::ClipboardPayload& payload);
// Plain text only; `source` is logged when given.
OutputResult<void> paste_plain_text(PasteContext& context, std::string_view text,
                                    std::optional<std::string_view> source);

// The part the three pastes share once the clipboard holds the payload:
// hide our windows, bring the target back, press the keys the target
// pastes with (platform/paste_keystroke.h). The clipboard
// keeps the payload whatever the outcome.
OutputResult<void> paste_into_target(PasteContext& context);
// Reopens Explorer's rename box (F2) when the focus restore asked for it.
void paste_target_reopen_rename(PasteContext& context);

}  // namespace marlovent::clipboard
