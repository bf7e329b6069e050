/*
 * Adds the rows for work on single history items: reading, saving, pinning and deleting one,
 * handling pin suggestions, and finding entries that look like secrets. A row ties a command name
 * and a failure text to a body and to the descriptions of its parameters, listed in the order the
 * body takes them. ClipboardRepository is the only service these rows ask for. The body is either
 * the history function itself or a small lambda that reshapes its result into an answer or a
 * message.
 */
#include "history/secret_like_history.h"
#include "commands/command_table.h"
#include "history/command_answer.h"
#include "history/delete_history.h"
#include "history/item_commands.h"
#include "history/item_detail.h"
#include "history/messages.h"
#include "history/pin_suggestions.h"
#include "history/save_pipelines.h"

namespace marlovent::commands {

using storage::ClipboardRepository;

void add_history_item_commands(std::vector<CommandBinding>& table) {
  // A lambda rather than a value, so that each row gets its own freshly built description of the
  // repository parameter.
  const auto repository = [] { return service<ClipboardRepository>("repository"); };

  table.push_back(make_command(
      "get_clipboard_item_detail", "クリップボード履歴を読み込めませんでした",
      [](ClipboardRepository& store, std::int64_t id) {
        return history::answer_or(history::get_clipboard_item_detail(store, id), history::history_error_message);
      },
      repository(), arg<std::int64_t>("id")));

  table.push_back(make_command(
      "save_plain_text_content", "クリップボード履歴を読み込めませんでした",
      [](ClipboardRepository& store, std::string content) -> core::Expected<history::SaveResult, std::string> {
        // An outcome other than Saved still counts as success and is answered with a false
        // SaveResult; only a failed store operation becomes an error message.
        auto outcome = history::save_plain_text(store, content);
        if (!outcome) return std::unexpected(history::history_error_message(outcome.error()));
        return history::SaveResult{*outcome == history::SaveOutcome::Saved};
      },
      repository(), arg<std::string>("content")));

  table.push_back(make_command(
      "get_history_revision", "クリップボード履歴を読み込めませんでした",
      [](ClipboardRepository& store) {
        return history::answer_or(store.history_revision(), history::history_error_message);
      },
      repository()));

  table.push_back(make_command("toggle_clipboard_item_pin", "履歴を更新できませんでした",
                               history::toggle_clipboard_item_pin, repository(), arg<std::int64_t>("id")));

  table.push_back(make_command(
      "list_pin_suggestions", "クリップボード履歴を読み込めませんでした",
      [](ClipboardRepository& store, std::uint64_t limit) {
        return history::answer_or(history::suggest_pins(store, limit), history::history_error_message);
      },
      repository(), arg<std::uint64_t>("limit")));

  table.push_back(make_command(
      "dismiss_pin_suggestion", "クリップボード履歴を読み込めませんでした",
      [](ClipboardRepository& store, std::int64_t id) {
        return history::answer_or(history::dismiss_pin_suggestion_for_item(store, id),
                                  history::history_error_message);
      },
      repository(), arg<std::int64_t>("id")));

  table.push_back(make_command(
      "delete_clipboard_item", "削除できませんでした",
      [](ClipboardRepository& store, std::int64_t id) -> core::Expected<history::DeleteClipboardItemResult, std::string> {
        // The reason for a failed deletion is dropped in favour of one fixed text. A deletion
        // whose image cleanup failed still succeeds and carries image_cleanup_failed, so the
        // caller can tell it from an item that was not deleted.
        auto deletion = history::delete_history_item(store, id);
        if (!deletion) return std::unexpected(std::string("削除できませんでした"));
        return history::DeleteClipboardItemResult{deletion->image_cleanup_failed};
      },
      repository(), arg<std::int64_t>("id")));

  table.push_back(make_command("list_secret_like_history_items", "秘密情報らしい履歴を確認できませんでした",
                               history::list_secret_like_history_items, repository()));
  table.push_back(make_command("preview_recent_secret_like_history_delete",
                               "直近の機密情報候補を確認できませんでした",
                               history::preview_recent_secret_like_history_delete, repository(),
                               arg<std::uint32_t>("minutes")));
  // Takes the same minutes as the preview but nothing of its result, so the two can cover
  // different entries if the history changes in between.
  table.push_back(make_command("delete_recent_secret_like_history", "直近の機密情報候補を削除できませんでした",
                               history::delete_recent_secret_like_history, repository(),
                               arg<std::uint32_t>("minutes")));
}

}  // namespace marlovent::commands
