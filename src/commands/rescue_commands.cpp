/*
 * Registers the commands for capturing work snapshots and for storing, listing and searching them.
 * A call that only needs the repository goes through store_command, which passes the decoded
 * arguments to one store function and turns its result into an answer or a history text. Capturing
 * is bound by hand, because it works on a shared capturer and not on the repository.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "commands/command_table.h"
#include "history/delete_result.h"
#include "history/messages.h"
#include "rescue/field_capture.h"
#include "rescue/snapshot_ai.h"
#include "rescue/snapshot_prune.h"
#include "rescue/snapshot_queries.h"
#include "rescue/snapshot_records.h"
#include "rescue/snapshot_save.h"
#include "storage/clipboard_repository.h"

namespace marlovent::commands {
namespace {

using storage::ClipboardRepository;

constexpr const char* kHistoryFailure = "クリップボード履歴を読み込めませんでした";

// A store result as the command's answer: the value, or the history text;
// a deletion's flag is answered as DeleteResult.
template <class T>
core::Expected<T, std::string> with_history_message(storage::RepositoryResult<T>&& result) {
  // The store's error is turned into text here, so no repository error type reaches make_command
  // from a store command.
  if (!result) return std::unexpected(history::history_error_message(result.error()));
  // `result` has a name and so counts as an lvalue here. The move avoids copying a whole list of
  // snapshots into the answer.
  return std::move(*result);
}

// For a bool result this plain overload wins over the template, which matches equally well.
// Without it such a command would answer a bare true or false. False is still a success and
// travels in the DeleteResult; only a store error becomes a text.
core::Expected<history::DeleteResult, std::string> with_history_message(storage::RepositoryResult<bool>&& result) {
  if (!result) return std::unexpected(history::history_error_message(result.error()));
  return history::DeleteResult{*result};
}

// Every input-rescue store command: one store call on the repository.
template <auto Operation, class... Params>
CommandBinding store_command(std::string name, Params... params) {
  // Operation is a template argument, so the body captures nothing and each store function gets
  // its own instantiation. The Params must stand in the order of the function's parameters after
  // the repository: arg "groupId" then arg "pinned" becomes pin_work_snapshot_group(repository,
  // groupId, pinned). With no Params the function is called with the repository alone.
  return make_command(
      std::move(name), kHistoryFailure,
      [](ClipboardRepository& repository, typename Params::Value... values) {
        return with_history_message(Operation(repository, std::move(values)...));
      },
      service<ClipboardRepository>("repository"), params...);
}

}  // namespace

void add_rescue_commands(std::vector<CommandBinding>& table, const platform::Platform& platform) {
  // The command's own capture lane: a capture that hangs in the
  // accessibility API keeps later calls from starting more threads.
  auto capturer = std::make_shared<rescue::WorkSnapshotCapturer>(platform);
  // The body holds a shared_ptr copy, so the capturer lives as long as the binding and successive
  // calls meet the same one. Creating it inside the body would give each call a fresh lane.
  table.push_back(make_command(
      "capture_active_work_snapshot", kHistoryFailure,
      [capturer](std::optional<std::uint64_t> timeout_ms) {
        // The optional timeout is passed on as it came, so the capturer decides what an absent one
        // means. The result does not go through with_history_message.
        return capturer->capture_active_work_snapshot(timeout_ms);
      },
      arg<std::optional<std::uint64_t>>("timeoutMs")));
  table.push_back(store_command<&rescue::delete_all_work_snapshots>("delete_all_work_snapshots"));
  table.push_back(
      store_command<&rescue::delete_work_snapshot_group>("delete_work_snapshot_group", arg<std::int64_t>("groupId")));
  table.push_back(store_command<&rescue::delete_work_snapshot_version>("delete_work_snapshot_version",
                                                                       arg<std::int64_t>("versionId")));
  table.push_back(
      store_command<&rescue::get_work_snapshot_detail>("get_work_snapshot_detail", arg<std::int64_t>("groupId")));
  table.push_back(store_command<&rescue::list_likely_lost_work_snapshots>("list_likely_lost_work_snapshots",
                                                                          arg<std::uint64_t>("limit")));
  table.push_back(
      store_command<&rescue::list_recent_work_snapshots>("list_recent_work_snapshots", arg<std::uint64_t>("limit")));
  table.push_back(store_command<&rescue::list_work_snapshot_ai_candidates>("list_work_snapshot_ai_candidates",
                                                                           arg<std::uint64_t>("limit")));
  table.push_back(store_command<&rescue::pin_work_snapshot_group>("pin_work_snapshot_group",
                                                                  arg<std::int64_t>("groupId"), arg<bool>("pinned")));
  table.push_back(store_command<&rescue::save_work_snapshot>("save_work_snapshot",
                                                             arg<rescue::SaveWorkSnapshotRequest>("request")));
  table.push_back(store_command<&rescue::save_work_snapshot_ai_metadata>(
      "save_work_snapshot_ai_metadata", arg<rescue::SaveWorkSnapshotAiMetadataRequest>("request")));
  table.push_back(store_command<&rescue::search_work_snapshots>("search_work_snapshots", arg<std::string>("query"),
                                                                arg<std::uint64_t>("limit")));
}

}  // namespace marlovent::commands
