// Two connections on one database file, as two processes of the program on
// one data folder: a store write that finds the write lock taken waits for
// it within the busy time-out instead of failing at once, and the answer it
// gives is what the file holds.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "history/boards.h"
#include "history/delete_history.h"
#include "history/save_pipelines.h"
#include "history/save_to_board.h"
#include "history/store_fixture.h"

namespace marlovent::history {
namespace {

using namespace std::chrono_literals;

// Another writer: holds the file's write lock with a change of its own and
// commits it a moment later, while the store's write is already under way.
class OtherWriter {
 public:
  explicit OtherWriter(const std::filesystem::path& database) : connection_(test_support::open_raw(database)) {
    EXPECT_TRUE(connection_.exec("BEGIN IMMEDIATE;").has_value());
    EXPECT_TRUE(connection_
                    .exec("INSERT INTO clipboard_items (content, content_hash, item_kind, created_at, last_copied_at) "
                          "VALUES ('other writer', 'text:other', 'text', '2025-01-01T00:00:00.000Z', "
                          "'2025-01-01T00:00:00.000Z');")
                    .has_value());
    committer_ = std::thread([this] {
      std::this_thread::sleep_for(300ms);
      committed_ = connection_.exec("COMMIT;").has_value();
    });
  }
  ~OtherWriter() { finish(); }
  bool finish() {
    if (committer_.joinable()) committer_.join();
    return committed_;
  }

 private:
  storage::Connection connection_;
  std::thread committer_;
  bool committed_ = false;
};

class WriteLockWait : public test_support::StoreTest {};

bool saved(const storage::RepositoryResult<SaveOutcome>& outcome) {
  return outcome.has_value() && *outcome == SaveOutcome::Saved;
}

TEST_F(WriteLockWait, StoreWritesWaitForTheLockAndCommitWhatTheyAnswer) {
  const std::int64_t item = insert_item("text", "kept for the board", "2025-12-01T00:00:00.000Z");
  const std::int64_t doomed = insert_item("text", "to be deleted", "2025-12-02T00:00:00.000Z");
  auto board = create_board(repo(), "Board");
  ASSERT_TRUE(board.has_value() && board->has_value());
  const std::int64_t board_id = (**board).id;
  write_file(dir_ / "notes.txt", "x");
  set_setting("file_history_enabled", "true");
  const std::string rgba(4, '\x7f');

  struct Case {
    std::string_view label;
    std::function<bool()> write;  // true: answered as saved (or done)
    std::string stored;           // a query that counts what the write left
  };
  const Case cases[] = {
      {"a text", [&] { return saved(save_plain_text(repo(), "waited text")); },
       "SELECT COUNT(*) FROM clipboard_items WHERE content = 'waited text'"},
      {"a rich text",
       [&] {
         return saved(save_rich_text(repo(), RichTextClipboardContent{"waited rich", "<b>waited rich</b>", std::nullopt},
                                     std::nullopt));
       },
       "SELECT COUNT(*) FROM clipboard_items WHERE content = 'waited rich' AND item_kind = 'rich_text'"},
      {"a file list", [&] { return saved(save_file_paths(repo(), {dir_ / "notes.txt"}, std::nullopt)); },
       "SELECT COUNT(*) FROM clipboard_items WHERE item_kind = 'file'"},
      {"an image", [&] { return saved(save_image(repo(), 1, 1, rgba, std::nullopt, "2026-01-01T00:00:00.000Z")); },
       "SELECT COUNT(*) FROM clipboard_items WHERE item_kind = 'image'"},
      {"an item saved to a board",
       [&] { return save_history_item_to_board(repo(), item, board_id, "title", "", {}).has_value(); },
       "SELECT COUNT(*) FROM collection_items"},
      {"a deletion", [&] { return delete_history_item(repo(), doomed).has_value(); },
       "SELECT 1 - COUNT(*) FROM clipboard_items WHERE content = 'to be deleted'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test_support::exec_or_fail(db(), "DELETE FROM clipboard_items WHERE content_hash = 'text:other'");
    OtherWriter other(dir_ / "marlovent.sqlite3");
    const bool done = c.write();
    EXPECT_TRUE(other.finish());
    EXPECT_TRUE(done) << "the write gave up instead of waiting for the lock";
    EXPECT_EQ(count(c.stored), done ? 1 : 0) << "the answer must say what the file holds";
  }
}

}  // namespace
}  // namespace marlovent::history
