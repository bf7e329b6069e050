// The commands that paste into the window that was in front: a history
// item, a saved board item and a text the page gives.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "clipboard/paste_engine.h"
#include "commands/command_table.h"
#include "core/time.h"
#include "history/collection_items.h"
#include "history/usage.h"

namespace marlovent::commands {

namespace {

using clipboard::ClipboardOutputError;
using storage::ClipboardRepository;

constexpr std::string_view kPasteFailed = "履歴を貼り付けできませんでした";

using Answer = std::expected<void, std::string>;

// The application handle of a paste. Besides the handle itself it brings
// the two things a paste reaches through the application: the recorded
// paste target and the program's windows, both registered by setup. Either
// may be missing (a tool without windows); the paste then fails as a
// window failure before the clipboard is touched.
struct PasteApp {
  struct Value {
    std::shared_ptr<AppHandle> app;
    std::shared_ptr<clipboard::PasteTarget> target;
    std::shared_ptr<clipboard::AppWindows> windows;
  };

  ParamInfo info() const { return {"app", "app", ""}; }
  std::expected<Value, std::string> obtain(const Invocation& in) const {
    return Value{in.call.app, in.registry.try_get<clipboard::PasteTarget>(),
                 in.registry.try_get<clipboard::AppWindows>()};
  }
  static const Value& pass(Value& value) { return value; }
};

// Runs `paste` with the context of this call, or fails as a window failure
// when the application has no paste target or windows.
template <class Paste>
clipboard::OutputResult<void> with_paste_context(const PasteApp::Value& app, const platform::Platform& platform,
                                                 Paste&& paste) {
  if (!app.target || !app.windows) {
    return std::unexpected(ClipboardOutputError::window("the application has no windows to paste from"));
  }
  clipboard::PasteContext context{platform.clipboard, platform.input, platform.clock, *app.target, *app.windows};
  return paste(context);
}

}  // namespace

void add_paste_commands(std::vector<CommandBinding>& table, const platform::Platform& platform) {
  table.push_back(make_command(
      "paste_clipboard_item", std::string(kPasteFailed),
      [platform](const PasteApp::Value& app, ClipboardRepository& repository, std::int64_t id) -> Answer {
        auto pasted = with_paste_context(app, platform, [&](clipboard::PasteContext& context) {
          return clipboard::paste_history_item(context, repository, id);
        });
        if (!pasted) return std::unexpected(clipboard::paste_error_message(pasted.error()));
        // A failed count never turns the paste into an error.
        (void)history::record_item_usage(repository, id, history::ItemUsageKind::Paste,
                                         core::now_rfc3339_ms(repository.clock()));
        return {};
      },
      PasteApp{}, service<ClipboardRepository>("repository"), arg<std::int64_t>("id")));

  table.push_back(make_command(
      "paste_collection_item", "コレクションを処理できませんでした",
      [platform](const PasteApp::Value& app, ClipboardRepository& repository, std::int64_t id) {
        return history::output_collection_item(
            repository, id, [&](const history::ClipboardPayload& payload) -> std::optional<std::string> {
              auto pasted = with_paste_context(app, platform, [&](clipboard::PasteContext& context) {
                return clipboard::paste_payload(context, payload);
              });
              if (!pasted) return clipboard::paste_error_message(pasted.error());
              return std::nullopt;
            });
      },
      PasteApp{}, service<ClipboardRepository>("repository"), arg<std::int64_t>("id")));

  table.push_back(make_command(
      "paste_plain_text_content", std::string(kPasteFailed),
      [platform](const PasteApp::Value& app, std::string content) -> Answer {
        auto pasted = with_paste_context(app, platform, [&](clipboard::PasteContext& context) {
          return clipboard::paste_plain_text(context, content, std::nullopt);
        });
        if (!pasted) return std::unexpected(clipboard::paste_error_message(pasted.error()));
        return {};
      },
      PasteApp{}, arg<std::string>("content")));
}

}  // namespace marlovent::commands
