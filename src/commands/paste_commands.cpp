// The commands that paste into the window that was in front: a history
// item, a saved board item and a text the page gives.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "clipboard/paste_engine.h"
#include "commands/command_table.h"
#include "commands/paste_app.h"
#include "core/time.h"
#include "history/collection_items.h"
#include "history/usage.h"

namespace marlovent::commands {

namespace {

using clipboard::ClipboardOutputError;
using storage::ClipboardRepository;

// Also the fixed failure text of paste_plain_text_content. The collection command passes its own
// text instead.
constexpr std::string_view kPasteFailed = "履歴を貼り付けできませんでした";

using Answer = core::Expected<void, std::string>;

}  // namespace

// Each body captures `platform` by value, so the handlers work on their own copy and do not depend
// on the caller's reference once the table is built.
void add_paste_commands(std::vector<CommandBinding>& table, const platform::Platform& platform) {
  table.push_back(make_command(
      "paste_clipboard_item", std::string(kPasteFailed),
      [platform](const PasteApp::Value& app, ClipboardRepository& repository, std::int64_t id) -> Answer {
        // The inner lambda borrows `repository` and `id` by reference from this call. Its result
        // comes back through with_paste_context, so `pasted` is the one value to test.
        auto pasted = with_paste_context(app, platform, [&](clipboard::PasteContext& context) {
          return clipboard::paste_history_item(context, repository, id);
        });
        // Returning here keeps a failed paste out of the usage count, so the count must stay below
        // this line.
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
        // output_collection_item supplies the payload and this callback does the paste.
        return history::output_collection_item(
            repository, id, [&](const history::ClipboardPayload& payload) -> std::optional<std::string> {
              auto pasted = with_paste_context(app, platform, [&](clipboard::PasteContext& context) {
                return clipboard::paste_payload(context, payload);
              });
              // The callback's sense is the reverse of an Expected: a filled optional carries the
              // error text, and an empty one means the paste succeeded.
              if (!pasted) return clipboard::paste_error_message(pasted.error());
              return std::nullopt;
            });
      },
      PasteApp{}, service<ClipboardRepository>("repository"), arg<std::int64_t>("id")));

  table.push_back(make_command(
      "paste_plain_text_content", std::string(kPasteFailed),
      [platform](const PasteApp::Value& app, std::string content) -> Answer {
        // `content` is this body's own string and outlives the borrowed lambda.
        auto pasted = with_paste_context(app, platform, [&](clipboard::PasteContext& context) {
          return clipboard::paste_plain_text(context, content, std::nullopt);
        });
        // There is no item id here, so after a successful paste nothing is counted, unlike in
        // paste_clipboard_item.
        if (!pasted) return std::unexpected(clipboard::paste_error_message(pasted.error()));
        return {};
      },
      PasteApp{}, arg<std::string>("content")));
}

}  // namespace marlovent::commands
