// The commands that put history items back on the clipboard, drag them out
// of the window, and keep the thumbnails and drag copies in order.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clipboard/clipboard_access.h"
#include "clipboard/clipboard_output.h"
#include "clipboard/drag_out.h"
#include "commands/command_table.h"
#include "core/time.h"
#include "core/utf8.h"
#include "history/collection_items.h"
#include "history/messages.h"
#include "history/payloads.h"
#include "history/usage.h"
#include "images/drag_temp.h"
#include "images/thumbnails.h"
#include "platform/key_batch.h"
#include "core/record_fields.h"

namespace marlovent::commands {

namespace {

using clipboard::ClipboardOutputError;
using storage::ClipboardRepository;

// Fixed texts a page can receive as a refusal. Several serve twice: a body returns the text
// itself, and the handler sends the same one when that body throws, as with kCopyFailed.
constexpr std::string_view kCopyFailed = "コピーできませんでした";
constexpr std::string_view kFileItemNotFound = "ファイル履歴が見つかりませんでした";
constexpr std::string_view kPathsNotCopied = "パスをコピーできませんでした";
constexpr std::string_view kTextDragNotPrepared = "Text history item could not be prepared for drag";
constexpr std::string_view kTextDragNotStarted = "Text drag could not be started";
constexpr std::string_view kTextDragNoResult = "Text drag result could not be received";
constexpr std::string_view kImageDragNotPrepared = "画像履歴をドラッグ用に準備できませんでした";
constexpr std::string_view kImageDragNotStarted = "画像ドラッグを開始できませんでした";
constexpr std::string_view kImageDragNoResult = "画像ドラッグの結果を確認できませんでした";
constexpr std::string_view kHistoryReadFailed = "クリップボード履歴を読み込めませんでした";
constexpr std::string_view kCaretNotSettled = "Could not settle the text drop caret";

constexpr std::uint64_t kThumbnailLimitDefault = 4;
constexpr std::uint64_t kThumbnailLimitMin = 1;
constexpr std::uint64_t kThumbnailLimitMax = 8;

using Answer = core::Expected<void, std::string>;

struct ThumbnailGenerationResult {
  std::uint64_t generated = 0;
};

// The parameter is unnamed and never read: it only selects this overload by type, so a null
// pointer will do. The text "generated" is separate from the member pointer, so renaming the
// member alone leaves that text as it is.
constexpr auto describe(const ThumbnailGenerationResult*) {
  return core::record("ThumbnailGenerationResult", core::field("generated", &ThumbnailGenerationResult::generated));
}

core::Json to_json_value(const ThumbnailGenerationResult& result) { return core::encode_record(result); }

// Returning a bare std::unexpected rather than an Answer lets bodies with different success types
// use it, since it converts to each of their Expected results: void, bool and a drag file among
// them.
std::unexpected<std::string> fail(std::string_view message) { return std::unexpected(std::string(message)); }

// A successful copy or drag counts one use; a failed count never turns the
// success into an error.
void count_use(ClipboardRepository& repository, std::int64_t id, history::ItemUsageKind kind) {
  (void)history::record_item_usage(repository, id, kind, core::now_rfc3339_ms(repository.clock()));
}

// The shared tail of the item copies: the write's failure through the copy
// texts, else one counted copy.
Answer copied_and_counted(ClipboardRepository& repository, std::int64_t id, clipboard::OutputResult<void> written) {
  // The write has already run as the caller's argument, so a failed one leaves here before any use
  // is counted.
  if (!written) return std::unexpected(clipboard::copy_error_message(written.error()));
  count_use(repository, id, history::ItemUsageKind::Copy);
  return {};
}

// Reads first and writes second, so after a failed read no clipboard write is tried. The history
// error is wrapped in a ClipboardOutputError, which lets copied_and_counted turn both kinds of
// failure into text the same way.
clipboard::OutputResult<void> copy_history_payload(ClipboardRepository& repository, platform::Clipboard& clip,
                                                   std::int64_t id) {
  auto payload = history::read_paste_payload(repository, id);
  if (!payload) return std::unexpected(ClipboardOutputError::repository(std::move(payload.error())));
  return clipboard::set_clipboard_payload(clip, *payload);
}

// CR LF stands between paths and not after the last: a.txt and b.txt give "a.txt\r\nb.txt", one
// path gives just itself, and an empty list gives empty text.
std::string joined_paths(const std::vector<std::filesystem::path>& paths) {
  std::string text;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) text += "\r\n";
    // A path's narrow string need not be valid UTF-8, so it is converted before it joins text
    // meant for the clipboard.
    text += core::to_valid_utf8_lossy(paths[i].string());
  }
  return text;
}

// The drags' way onto the calling application's main loop.
class AppMainThread final : public clipboard::MainThreadRunner {
 public:
  explicit AppMainThread(AppHandle* app) : app_(app) {}
  bool run_on_main(std::function<void()> task) override {
    // App::obtain passes the call's application on unchecked, so it may be null here; false then
    // tells the caller that the task was not handed over.
    return app_ != nullptr && app_->run_on_main(std::move(task));
  }

 private:
  // Not owned. The drag bodies build this object on their stack from a shared_ptr the handler
  // holds until the body returns.
  AppHandle* app_;
};

// An absent limit gives 4, while 0 is raised to 1 and 20 is lowered to 8. Returning by value
// matters, as std::clamp may hand back a reference to the temporary made by value_or.
std::uint64_t bounded_thumbnail_limit(std::optional<std::uint64_t> limit) {
  return std::clamp(limit.value_or(kThumbnailLimitDefault), kThumbnailLimitMin, kThumbnailLimitMax);
}

// One press of Right, sent as one batch so nothing comes between the press
// and the release: it collapses the selection a text drop leaves behind.
Answer settle_text_drop_caret(platform::Input& input) {
  const std::array<platform::InputEvent, 2> press{platform::InputEvent::key_down(platform::VK_RIGHT),
                                                  platform::InputEvent::key_up(platform::VK_RIGHT)};
  // Any count but 2 is a failure, so a press that went in without its release is reported too.
  if (platform::send_releasing(input, press) != press.size()) return fail(kCaretNotSettled);
  return {};
}

}  // namespace

// All rows here are built with make_command and so are not async: dispatch_command runs the body
// on its calling thread and returns once it has finished. The parameter specs at the end of a row
// must follow the order of the body's own parameters.
void add_clipboard_commands(std::vector<CommandBinding>& table, const platform::Platform& platform) {
  // These names are references, so a lambda capturing one by reference reaches the facility itself
  // and not this function's local. The facilities must therefore outlive the table.
  platform::Clipboard& clip = platform.clipboard;
  platform::DragDrop& drag = platform.drag;
  platform::Input& input = platform.input;

  // --- copies ------------------------------------------------------------------
  table.push_back(make_command(
      "copy_clipboard_item", std::string(kCopyFailed),
      [&clip](ClipboardRepository& repository, std::int64_t id) {
        return copied_and_counted(repository, id, copy_history_payload(repository, clip, id));
      },
      service<ClipboardRepository>("repository"), arg<std::int64_t>("id")));

  table.push_back(make_command(
      "copy_clipboard_item_as_plain_text", std::string(kCopyFailed),
      [&clip](ClipboardRepository& repository, std::int64_t id) {
        return copied_and_counted(repository, id, clipboard::copy_item_as_plain_text(repository, clip, id));
      },
      service<ClipboardRepository>("repository"), arg<std::int64_t>("id")));

  table.push_back(make_command(
      "copy_plain_text_content", std::string(kCopyFailed),
      [&clip](std::string content) -> Answer {
        if (!clipboard::write_clipboard_text(clip, content)) return fail(kCopyFailed);
        return {};
      },
      arg<std::string>("content")));

  table.push_back(make_command(
      "copy_file_item_paths", std::string(kPathsNotCopied),
      [&clip](ClipboardRepository& repository, std::int64_t id) -> Answer {
        // Two layers come back: an error when the read fails, and an empty optional, answered with
        // the not-found text. The paths are reached only past both checks, hence the double
        // dereference below.
        auto paths = history::read_file_item_paths(repository, id);
        if (!paths) return std::unexpected(history::history_error_message(paths.error()));
        if (!*paths) return fail(kFileItemNotFound);
        if (!clipboard::write_clipboard_text(clip, joined_paths(**paths))) return fail(kPathsNotCopied);
        count_use(repository, id, history::ItemUsageKind::Copy);
        return {};
      },
      service<ClipboardRepository>("repository"), arg<std::int64_t>("id")));

  table.push_back(make_command(
      "copy_collection_item", "コレクションを処理できませんでした",
      [&clip](ClipboardRepository& repository, std::int64_t id) {
        // The clipboard write is handed over as a callback, whose result runs opposite to an
        // Expected: a text means failure and nullopt means success.
        return history::output_collection_item(
            repository, id, [&clip](const history::ClipboardPayload& payload) -> std::optional<std::string> {
              auto written = clipboard::set_clipboard_payload(clip, payload);
              if (!written) return clipboard::copy_error_message(written.error());
              return std::nullopt;
            });
      },
      service<ClipboardRepository>("repository"), arg<std::int64_t>("id")));

  // --- images and drag copies ------------------------------------------------------
  table.push_back(make_command(
      "set_image_to_clipboard", "履歴を貼り付けできませんでした",
      [&clip](ClipboardRepository& repository, std::int64_t id) -> Answer {
        auto written = clipboard::set_image_to_clipboard(repository, clip, id);
        // Failures use the paste wording here, unlike in the copy commands, and this body counts
        // no use itself.
        if (!written) return std::unexpected(clipboard::paste_error_message(written.error()));
        return {};
      },
      service<ClipboardRepository>("repository"), arg<std::int64_t>("id")));

  table.push_back(make_command(
      "ensure_missing_image_thumbnails", std::string(kHistoryReadFailed),
      [](ClipboardRepository& repository,
         std::optional<std::uint64_t> limit) -> core::Expected<ThumbnailGenerationResult, std::string> {
        auto generated = images::ensure_missing_image_thumbnails(repository, bounded_thumbnail_limit(limit));
        if (!generated) return std::unexpected(history::history_error_message(generated.error()));
        return ThumbnailGenerationResult{*generated};
      },
      service<ClipboardRepository>("repository"), arg<std::optional<std::uint64_t>>("limit")));

  table.push_back(make_command(
      "cleanup_drag_temp_files", std::string(kHistoryReadFailed),
      [](ClipboardRepository& repository) -> Answer {
        auto cleaned = images::cleanup_drag_temp_files(repository.drag_temp_dir(), std::nullopt);
        if (!cleaned) return std::unexpected(history::history_error_message(cleaned.error()));
        return {};
      },
      service<ClipboardRepository>("repository")));

  table.push_back(make_command(
      "prepare_image_drag_file", std::string(kImageDragNotPrepared),
      [](ClipboardRepository& repository, std::int64_t id) -> core::Expected<images::DragFileResult, std::string> {
        auto prepared = images::prepare_drag_image_copy(repository, id);
        if (!prepared) return std::unexpected(history::history_error_message(prepared.error()));
        if (!*prepared) return fail(kImageDragNotPrepared);
        return std::move(**prepared);
      },
      service<ClipboardRepository>("repository"), arg<std::int64_t>("id")));

  table.push_back(make_command(
      "record_clipboard_item_drag_paste", std::string(kHistoryReadFailed),
      [](ClipboardRepository& repository, std::int64_t id) -> Answer {
        // Counting is the whole work of this command, so its failure is answered, where count_use
        // would drop it.
        auto counted = history::record_item_usage(repository, id, history::ItemUsageKind::DragPaste,
                                                  core::now_rfc3339_ms(repository.clock()));
        if (!counted) return std::unexpected(history::history_error_message(counted.error()));
        return {};
      },
      service<ClipboardRepository>("repository"), arg<std::int64_t>("id")));

  // --- drags -------------------------------------------------------------------------
  table.push_back(make_command(
      "start_text_drag", std::string(kTextDragNotStarted),
      [&drag](const std::shared_ptr<AppHandle>& app, ClipboardRepository& repository,
              std::int64_t id) -> core::Expected<bool, std::string> {
        auto text = history::read_item_text_content(repository, id);
        if (!text) return std::unexpected(history::history_error_message(text.error()));
        if (!*text) return fail(kTextDragNotPrepared);
        // The runner is passed by address and lives on this stack frame, so it is valid only until
        // the body returns.
        AppMainThread main_thread(app.get());
        auto outcome = clipboard::run_text_drag_on_main_thread(&main_thread, drag, std::move(**text));
        if (!outcome) {
          // The outer error only says how the hand-over failed: NotStarted gets its own text, and
          // any other value is answered as a result that could not be received.
          return fail(outcome.error() == clipboard::HandOverError::NotStarted ? kTextDragNotStarted
                                                                              : kTextDragNoResult);
        }
        // Passes on what the drag reported. This body counts no use, unlike start_image_drag.
        return std::move(*outcome);
      },
      app(), service<ClipboardRepository>("repository"), arg<std::int64_t>("id")));

  table.push_back(make_command(
      "start_image_drag", std::string(kImageDragNotStarted),
      [&drag, &clip](const std::shared_ptr<AppHandle>& app, ClipboardRepository& repository,
                     std::int64_t id) -> Answer {
        // The copy to drag is prepared before the clipboard is written, so an item without one is
        // refused with no clipboard write tried.
        auto prepared = images::prepare_drag_image_copy(repository, id);
        if (!prepared) return std::unexpected(history::history_error_message(prepared.error()));
        if (!*prepared) return fail(kImageDragNotPrepared);
        // So that the image can also be pasted after the drag; a refusal
        // does not stop the drag.
        (void)clipboard::set_image_to_clipboard(repository, clip, id);
        AppMainThread main_thread(app.get());
        auto outcome = clipboard::run_image_drag_on_main_thread(&main_thread, drag,
                                                                std::filesystem::path((*prepared)->path));
        if (!outcome) {
          return fail(outcome.error() == clipboard::HandOverError::NotStarted ? kImageDragNotStarted
                                                                              : kImageDragNoResult);
        }
        // Second layer: the hand-over worked but the drag itself failed, and its own text goes to
        // the page. Only past this check is a DragPaste counted.
        if (!*outcome) return std::unexpected(std::move(outcome->error()));
        count_use(repository, id, history::ItemUsageKind::DragPaste);
        return {};
      },
      app(), service<ClipboardRepository>("repository"), arg<std::int64_t>("id")));

  // Without parameters nothing can be refused beforehand, so the handler goes straight to the
  // body; success answers null.
  table.push_back(make_command("settle_text_drop_caret", std::string(kCaretNotSettled),
                               [&input] { return settle_text_drop_caret(input); }));
}

}  // namespace marlovent::commands
