// The rows of an export stand oldest first (created_at, then id) in
// items.json however they were stored, in the plain and the sealed archive.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <future>

#include "backup/backup_export.h"
#include "history/save_pipelines.h"

#include "core/sha256.h"
#include "support/backup_world.h"

namespace marlovent::backup {
namespace {

using core::Json;
using test_support::BackupWorld;
using test_support::oracle;
using test_support::run_oracle;

struct Row {
  std::string content;
  std::string created_at;
};

void store_rows(BackupWorld& world, const std::vector<Row>& rows) {
  auto guard = storage::lock_connection(world.repository());
  ASSERT_TRUE(guard.has_value());
  for (const auto& row : rows) {
    const auto stored = (**guard).exec(fmt::format(
        "INSERT INTO clipboard_items (content, content_hash, item_kind, created_at, last_copied_at) "
        "VALUES ('{0}', '{1}', 'text', '{2}', '{2}')",
        row.content, core::sha256_hex(row.content), row.created_at));
    ASSERT_TRUE(stored.has_value()) << row.content;
  }
}

std::vector<std::string> contents_of(const Json& summary) {
  std::vector<std::string> contents;
  for (const auto& item : summary["items"]) contents.push_back(item["content"]);
  return contents;
}

TEST(BackupExport, ItemsStandOldestFirstHoweverTheRowsWereStored) {
  const std::string t1 = "2026-01-01T00:00:01.000Z";
  const std::string t2 = "2026-01-01T00:00:02.000Z";
  const std::string t3 = "2026-01-01T00:00:03.000Z";
  struct Case {
    const char* name;
    std::vector<Row> rows;  // in the order they are stored, so their ids rise
    std::vector<std::string> expected;
  } cases[] = {
      {"stored as they were made", {{"a", t1}, {"b", t2}, {"c", t3}}, {"a", "b", "c"}},
      {"stored newest first", {{"c", t3}, {"b", t2}, {"a", t1}}, {"a", "b", "c"}},
      {"older rows imported after newer ones", {{"b", t2}, {"c", t3}, {"a", t1}}, {"a", "b", "c"}},
      {"one time, so the ids decide", {{"x", t2}, {"y", t2}, {"z", t1}}, {"z", "x", "y"}},
      {"nothing stored", {}, {}},
  };
  for (const auto& c : cases) {
    BackupWorld world;
    store_rows(world, c.rows);
    const auto plain = world.folder() / "plain.marloventbackup";
    const Json answered = world.ok("export_history_backup", {{"scope", "all"}, {"filePath", plain.string()}});
    EXPECT_EQ(answered["exportedItems"], c.expected.size()) << c.name;
    const Json summary = run_oracle({oracle("backup_archive_check.py").string(), "backup", plain.string()});
    EXPECT_EQ(contents_of(summary), c.expected) << c.name;
    EXPECT_EQ(summary["manifest"]["itemCount"], c.expected.size()) << c.name;

    const auto sealed = world.folder() / "sealed.marloventbackup";
    world.ok("export_encrypted_history_backup",
             {{"scope", "text"}, {"filePath", sealed.string()}, {"password", "pass word"}});
    const auto opened = world.folder() / "opened.zip";
    run_oracle({oracle("encrypted_backup_tool.py").string(), "decrypt", sealed.string(), "pass word", opened.string()});
    const Json inner = run_oracle({oracle("backup_archive_check.py").string(), "backup", opened.string()});
    EXPECT_EQ(contents_of(inner), c.expected) << c.name;
  }
}

// A copy saved while items.json is being written is neither blocked by the
// export nor in its archive: the rows are read in one snapshot, without the
// store's mutex.
TEST(BackupExport, ACopySavedWhileTheArchiveIsWrittenIsStoredAndLeftOut) {
  BackupWorld world;
  store_rows(world, {{"first", "2026-01-01T00:00:01.000Z"}, {"second", "2026-01-01T00:00:02.000Z"}});
  std::string archive;
  std::future<bool> saved;
  bool saved_during_the_write = false;
  ZipStream zip([&](std::string_view bytes) -> BackupResult<void> {
    if (!saved.valid() && bytes.starts_with("[\n  {")) {
      saved = std::async(std::launch::async, [&] {
        return history::save_plain_text(world.repository(), "copied meanwhile").has_value();
      });
      // Long enough for any machine; a save that waits for the export
      // would wait until after it.
      saved_during_the_write = saved.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }
    archive.append(bytes);
    return {};
  });
  const auto counts = add_backup_archive(world.repository(), HistoryBackupScope::all, std::nullopt, zip);
  ASSERT_TRUE(counts.has_value()) << counts.error().debug_string();
  ASSERT_TRUE(zip.finish().has_value());
  ASSERT_TRUE(saved.valid());
  EXPECT_TRUE(saved.get());
  EXPECT_TRUE(saved_during_the_write);
  EXPECT_EQ(counts->exported_items, 2u);
  EXPECT_NE(archive.find("second"), std::string::npos);
  EXPECT_EQ(archive.find("copied meanwhile"), std::string::npos);
  EXPECT_EQ(world.count("SELECT COUNT(*) FROM clipboard_items"), 3);
}

}  // namespace
}  // namespace marlovent::backup
