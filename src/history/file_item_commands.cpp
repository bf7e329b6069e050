/*
 * Turns a file item's paths into clipboard text or shows where its files lie.
 * open_file_item_location reads the paths by item id, hands them to reveal_file_in_explorer, and
 * maps each outcome, like a failed read, to a message for the user. Only the first path is ever
 * looked up on disk or shown.
 */
#include "history/file_item_commands.h"

#include "history/item_reader.h"
#include "history/messages.h"
#include "history/payloads.h"

namespace marlovent::history {
namespace {

// A stored path holding a NUL byte would be looked up, and handed on, as the
// shorter path before that byte: it names no file of the item.
bool exists_on_disk(const std::filesystem::path& path) {
  // Checked first, since a C path ends at its first NUL: "/tmp/a\0b" would be tested as "/tmp/a".
  if (path.native().find('\0') != std::string::npos) return false;
  std::error_code error;
  // The error_code overload keeps exists() from throwing; a lookup that fails counts as missing.
  return path.is_absolute() && std::filesystem::exists(path, error);
}

}  // namespace

std::string file_paths_clipboard_text(const std::vector<std::filesystem::path>& paths) {
  std::string text;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += path_to_string_lossy(paths[i]);
  }
  return text;
}

RevealOutcome reveal_file_in_explorer(platform::ShellOpen& shell, const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return RevealOutcome::EmptyList;
  const std::filesystem::path& first = paths.front();
  if (!exists_on_disk(first)) return RevealOutcome::SourceMissing;
  if (paths.size() == 1) {
    return shell.reveal(first) ? RevealOutcome::Shown : RevealOutcome::ExplorerNotStarted;
  }
  const std::filesystem::path folder = first.parent_path();
  // The root is its own parent, so a first path of "/" has no folder to open and stops here.
  if (folder.empty() || folder == first || !exists_on_disk(folder)) return RevealOutcome::SourceMissing;
  return shell.open_folder(folder) ? RevealOutcome::Shown : RevealOutcome::ExplorerNotStarted;
}

core::Expected<void, std::string> open_file_item_location(storage::ClipboardRepository& repository,
                                                         platform::ShellOpen& shell, std::int64_t id) {
  auto paths = read_file_item_paths(repository, id);
  if (!paths) return std::unexpected(history_error_message(paths.error()));
  // The outer result carries a store error; an empty inner optional means there is no file list
  // for this id.
  if (!*paths) return std::unexpected(std::string("ファイル履歴が見つかりませんでした"));
  switch (reveal_file_in_explorer(shell, **paths)) {
    case RevealOutcome::Shown: return {};
    case RevealOutcome::EmptyList: return std::unexpected(std::string("ファイル履歴が空です"));
    case RevealOutcome::SourceMissing: return std::unexpected(std::string("元ファイルが見つかりません"));
    case RevealOutcome::ExplorerNotStarted: return std::unexpected(std::string("ファイルの場所を開けませんでした"));
  }
  // The switch returns for each enumerator, so this only serves a value outside the enum and keeps
  // every path returning.
  return std::unexpected(std::string("ファイルの場所を開けませんでした"));
}

}  // namespace marlovent::history
