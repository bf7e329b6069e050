/*
 * Adds the rows that act on the history as a whole: clearing it by kind, by chosen ids or by
 * recent minutes, changing how many entries are kept, reporting usage, cleaning storage and
 * listing. Nearly all hand a function straight to make_command, so that function's parameters fix
 * the order of the descriptions after it. Opening a file item's location needs a lambda, because
 * it also uses the platform's shell.
 */
#include "commands/command_table.h"
#include "history/delete_history.h"
#include "history/file_item_commands.h"
#include "search/history_list.h"
#include "backup/retention_change.h"
#include "history/storage_cleanup.h"
#include "history/storage_usage.h"
#include "storage/clipboard_repository.h"

namespace marlovent::commands {

void add_history_maintenance_commands(std::vector<CommandBinding>& table, const platform::Platform& platform) {
  using storage::ClipboardRepository;
  // One description serves all the rows here; it stands first in each, since the functions take
  // the repository first.
  const auto repository = service<ClipboardRepository>("repository");

  table.push_back(
      make_command("delete_all_history", "履歴を削除できませんでした", &history::delete_all_history, repository));
  table.push_back(make_command("delete_text_history", "テキスト履歴を削除できませんでした",
                               &history::delete_text_history, repository));
  table.push_back(make_command("delete_image_history", "画像履歴を削除できませんでした", &history::delete_image_history,
                               repository));
  table.push_back(make_command("delete_history_items", "選択した履歴を削除できませんでした",
                               &history::delete_history_items, repository, arg<std::vector<std::int64_t>>("ids")));
  // Only minutes is passed on, not the entries a preview listed, so the selection is made again at
  // deletion.
  table.push_back(make_command("delete_recent_history", "直近履歴を削除できませんでした",
                               &history::delete_recent_history, repository, arg<std::uint32_t>("minutes")));
  table.push_back(make_command("preview_recent_history_delete", "直近履歴の削除対象を確認できませんでした",
                               &history::preview_recent_history_delete, repository, arg<std::uint32_t>("minutes")));

  // The limit arrives as text in both rows, which leaves reading and checking it to the backup
  // functions.
  table.push_back(make_command("preview_history_retention_change", "履歴の保存件数の変更内容を確認できませんでした",
                               &backup::preview_history_retention_change, repository, arg<std::string>("newLimit")));
  // The failure text tells the user that no history was deleted, so a change to the function must
  // keep that true for its failures.
  table.push_back(make_command("apply_history_retention_limit",
                               "保存件数を変更できませんでした。履歴は削除されていません。",
                               &backup::apply_history_retention_limit, repository, arg<std::string>("newLimit")));

  table.push_back(make_command("get_history_usage_stats", "利用状況を読み込めませんでした",
                               &history::get_history_usage_stats, repository));
  table.push_back(
      make_command("cleanup_storage", "ストレージを整理できませんでした", &history::cleanup_storage, repository));
  table.push_back(make_command("preview_storage_cleanup", "ストレージ整理の対象を確認できませんでした",
                               &history::preview_storage_cleanup, repository));
  table.push_back(make_command("cleanup_unused_image_files", "ストレージを整理できませんでした",
                               &history::cleanup_unused_image_files, repository));

  table.push_back(
      make_command("list_items", "クリップボード履歴を読み込めませんでした", &search::list_history_items, repository));
  // The row keeps a reference to the shell object itself, not to this local name, so the shell
  // must outlive the table.
  platform::ShellOpen& shell = platform.shell;
  table.push_back(make_command(
      "open_file_item_location", "ファイルの場所を開けませんでした",
      [&shell](ClipboardRepository& store, std::int64_t id) {
        return history::open_file_item_location(store, shell, id);
      },
      repository, arg<std::int64_t>("id")));
}

}  // namespace marlovent::commands
