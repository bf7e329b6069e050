/*
 * Writes a history item, a ready payload or a plain text to the clipboard, then sends the paste
 * keystroke to the remembered target window. The three entry points differ in how they get and
 * write the content, and all end in `paste_into_target`. The first failing step ends the paste
 * with its own error. Nothing here restores the former clipboard content, so after a later failure
 * the new content is left for a paste by hand.
 */
#include "clipboard/paste_engine.h"

#include <array>
#include <string>
#include <utility>

#include "clipboard/clipboard_access.h"
#include "core/perf_log.h"
#include "platform/key_batch.h"
#include "platform/paste_keystroke.h"

namespace marlovent::clipboard {

namespace {

using platform::InputEvent;

const core::PerfFields kSuccess = {{"success", "true"}};

OutputResult<void> write_payload_and_paste(PasteContext& context, const history::ClipboardPayload& payload) {
  if (auto written = set_clipboard_payload(context.clipboard, payload); !written) return written;
  core::log_perf_event("paste_clipboard_set", 0.0, kSuccess);
  return paste_into_target(context);
}

}  // namespace

OutputResult<void> paste_history_item(PasteContext& context, storage::ClipboardRepository& repository,
                                      std::int64_t id) {
  core::log_perf_event("paste_start", 0.0);
  auto payload = history::read_paste_payload(repository, id);
  if (!payload) return std::unexpected(ClipboardOutputError::repository(std::move(payload.error())));
  // Checked before the write, so an item that is gone leaves the clipboard as it was.
  if (std::holds_alternative<history::ClipboardPayload::NotFound>(payload->value)) {
    return std::unexpected(ClipboardOutputError::not_found());
  }
  return write_payload_and_paste(context, *payload);
}

OutputResult<void> paste_payload(PasteContext& context, const history::ClipboardPayload& payload) {
  core::log_perf_event("paste_start", 0.0, {{"source", "collection"}});
  return write_payload_and_paste(context, payload);
}

OutputResult<void> paste_plain_text(PasteContext& context, std::string_view text,
                                    std::optional<std::string_view> source) {
  core::PerfFields fields;
  if (source) fields.emplace_back("source", std::string(*source));
  core::log_perf_event("paste_start", 0.0, std::move(fields));
  if (auto written = write_clipboard_text(context.clipboard, text); !written) {
    return std::unexpected(ClipboardOutputError::clipboard(std::move(written.error())));
  }
  core::log_perf_event("paste_clipboard_set", 0.0, kSuccess);
  return paste_into_target(context);
}

OutputResult<void> paste_into_target(PasteContext& context) {
  if (auto hidden = context.windows.hide_for_paste(); !hidden) {
    return std::unexpected(ClipboardOutputError::window(std::move(hidden.error())));
  }
  core::log_perf_event("paste_window_hidden", 0.0, kSuccess);
  // Keystrokes go to the window that has the focus, so without the target back in front none may
  // be sent.
  if (!context.target.focus_restore(context.windows)) {
    core::log_perf_event("paste_target_unavailable", 0.0);
    return std::unexpected(ClipboardOutputError::target_unavailable());
  }
  core::log_perf_event("paste_target_validated", 0.0, kSuccess);
  context.clock.sleep_ms(PASTE_SETTLE_DELAY_MS);
  // Comes before the paste keys, so that they find the name field open again.
  paste_target_reopen_rename(context);
  const std::array<InputEvent, 4> keys =
      platform::paste_keystroke(context.target.desktop(), context.clipboard, context.target.window());
  // The count is of events sent; fewer than all 4 means the paste is reported as failed.
  if (platform::send_releasing(context.input, keys) < keys.size()) {
    return std::unexpected(ClipboardOutputError::keystroke_failed());
  }
  core::log_perf_event("paste_keystroke_sent", 0.0, kSuccess);
  return {};
}

void paste_target_reopen_rename(PasteContext& context) {
  if (!context.target.take_explorer_rename_pending()) return;
  PasteTarget& target = context.target;
  const platform::Wnd window = target.window();
  if (!target.is_valid_target(context.windows, window) || !target.is_explorer_window(window)) return;
  const platform::Wnd foreground = target.desktop().foreground();
  // The settle delay gave other windows time to come forward, and F2 would act on whichever one
  // did. No foreground window at all also ends it here.
  if (!foreground || foreground != window) return;
  // The result is dropped on purpose: the paste keystroke follows whether or not F2 went through.
  const std::array<InputEvent, 2> f2 = {InputEvent::key_down(platform::VK_F2), InputEvent::key_up(platform::VK_F2)};
  (void)platform::send_releasing(context.input, f2);
  context.clock.sleep_ms(RENAME_REOPEN_DELAY_MS);
  core::log_perf_event("paste_target_reopen_rename", 0.0, kSuccess);
}

}  // namespace marlovent::clipboard
