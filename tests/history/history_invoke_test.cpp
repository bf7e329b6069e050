// The history store as a person or a script meets it: every command runs in
// its own marlovent-invoke process over a real data folder, and what it left
// behind is read back from the database file, the image folders and, for
// the retention backup, by Python's zipfile.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <tuple>

#include "core/json.h"
#include "core/time.h"
#include "history/save_pipelines.h"
#include "history/store_fixture.h"
#include "support/process.h"

namespace marlovent::history {
namespace {

namespace fs = std::filesystem;

class HistoryInvokeTest : public test_support::StoreTest {
 protected:
  // Runs one command over the fixture's data folder; the parsed answer.
  core::Json invoke(const std::string& name, const std::string& args = "{}") {
    const auto result = test_support::run_process({MARLOVENT_INVOKE_PATH, dir_.path().string(), name, args});
    EXPECT_EQ(result.exit_code, 0) << name << " " << args << ": " << result.out << result.err;
    auto parsed = core::parse_json(result.out);
    EXPECT_TRUE(parsed.has_value()) << name << ": " << result.out;
    return parsed ? *parsed : core::Json();
  }

  std::string one(std::string_view sql) {
    const auto got = query(sql);
    EXPECT_EQ(got.size(), 1u) << sql;
    return got.empty() ? std::string() : got.front();
  }

  // `n` rows copied one second apart from `first_ms` on, unpinned or pinned.
  void insert_texts(int n, std::int64_t first_ms, bool pinned = false) {
    for (int i = 0; i < n; ++i) {
      const std::string at = core::format_rfc3339_ms(first_ms + i * 1000);
      insert_item("text", (pinned ? "pinned " : "text ") + std::to_string(i), at,
                  pinned ? std::optional<std::string>(at) : std::nullopt);
    }
  }

  // A 2x2 image with pixels of its own for each seed, saved as the watcher
  // would; the name of its managed file.
  std::string save_picture(std::uint8_t seed, std::string_view at) {
    std::string rgba;
    for (int i = 0; i < 4; ++i) rgba += std::string{static_cast<char>(seed), static_cast<char>(i * 60), '\x10', '\xff'};
    EXPECT_EQ(save_image(repo(), 2, 2, rgba, std::string("paint.exe"), at).value(), SaveOutcome::Saved);
    return one("SELECT image_file_name FROM clipboard_items WHERE last_copied_at = '" + std::string(at) + "'");
  }

  std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file()) out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path collection_images_dir() { return dir_.path() / "collection-images"; }
};

TEST_F(HistoryInvokeTest, ARepeatedTextSaveKeepsTheRowAndRefreshesItsCopyTime) {
  EXPECT_EQ(invoke("save_plain_text_content", R"({"content":"same words"})")["saved"], true);
  const std::string first = one("SELECT id || '|' || created_at || '|' || last_copied_at FROM clipboard_items");
  EXPECT_EQ(invoke("save_plain_text_content", R"({"content":"same words"})")["saved"], true);
  const std::string second = one("SELECT id || '|' || created_at || '|' || last_copied_at FROM clipboard_items");
  const auto split = [](const std::string& row) {
    const auto a = row.find('|');
    const auto b = row.rfind('|');
    return std::tuple{row.substr(0, a), row.substr(a + 1, b - a - 1), row.substr(b + 1)};
  };
  const auto [id1, created1, copied1] = split(first);
  const auto [id2, created2, copied2] = split(second);
  EXPECT_EQ(id2, id1);
  EXPECT_EQ(created2, created1);
  EXPECT_GT(copied2, copied1) << "each process saves at its own, later, time";
}

TEST_F(HistoryInvokeTest, OneMoreSaveAtTheLimitLeavesTheNewestHundredAndEveryPinnedItem) {
  set_setting("history_retention_limit", "100");
  insert_texts(150, 1'700'000'000'000);
  insert_texts(20, 1'600'000'000'000, /*pinned=*/true);
  EXPECT_EQ(invoke("save_plain_text_content", R"({"content":"one more"})")["saved"], true);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 120);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE pinned_at IS NOT NULL"), 20);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE content = 'one more'"), 1);
  // The 51 oldest unpinned texts went: "text 0" … "text 50".
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE content IN ('text 50', 'text 0')"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE content = 'text 51'"), 1);
}

TEST_F(HistoryInvokeTest, ATwoByTwoImageIsNamedAfterTheSha256OfItsFileAndARepeatWritesNothing) {
  const std::string name = save_picture(9, "2026-01-01T00:00:00.000Z");
  const fs::path file = images_dir() / name;
  // The digest comes from coreutils, not from our own hashing.
  const auto digest = test_support::run_process({"/usr/bin/sha256sum", file.string()});
  ASSERT_EQ(digest.exit_code, 0) << digest.err;
  EXPECT_EQ("image_" + digest.out.substr(0, 64) + ".png", name);
  EXPECT_TRUE(fs::is_regular_file(images_dir() / "thumbs" / name));
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 1);

  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  save_picture(9, "2026-01-02T00:00:00.000Z");
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was not replaced";
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(names_in(images_dir()), std::vector<std::string>{name});
  EXPECT_EQ(one("SELECT COUNT(*) || '|' || MAX(last_copied_at) FROM clipboard_items"), "1|2026-01-02T00:00:00.000Z");

  // The list the page gets shows the one item with both of its paths.
  const core::Json items = invoke("list_items");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["imageFilePath"], file.string());
  EXPECT_EQ(items[0]["imageThumbnailFilePath"], (images_dir() / "thumbs" / name).string());
}

TEST_F(HistoryInvokeTest, DeletingSelectedIdsTakesEachPositiveIdOnce) {
  insert_texts(8, 1'700'000'000'000);
  const core::Json result = invoke("delete_history_items", R"({"ids":[7,7,3,0,-1]})");
  EXPECT_EQ(result.dump(), R"({"deletedItems":2,"deletedImageFiles":0,"freedBytes":0,"failedImageFiles":0})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE id IN (3, 7)"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 6);
}

TEST_F(HistoryInvokeTest, DeletingAllHistoryRemovesTheManagedImagesAndNothingElse) {
  const std::string kept = save_picture(1, "2026-01-01T00:00:00.000Z");
  save_picture(2, "2026-01-01T00:00:01.000Z");
  insert_texts(3, 1'700'000'000'000);
  const std::string stray = "image_" + std::string(64, 'a') + ".png";
  write_file(images_dir() / stray, "left over by an earlier run");
  write_file(images_dir() / "notes.txt", "not ours to remove");
  write_file(collection_images_dir() / kept, "a board's copy");
  write_file(dir_.path() / "other.png", "beside the database");

  const core::Json result = invoke("delete_all_history");
  EXPECT_EQ(result["deletedItems"], 5);
  EXPECT_EQ(result["deletedImageFiles"], 5) << "two images, their thumbnails and the stray file";
  EXPECT_EQ(result["failedImageFiles"], 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 0);
  EXPECT_EQ(names_in(images_dir()), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(names_in(images_dir() / "thumbs"), std::vector<std::string>{});
  EXPECT_EQ(names_in(collection_images_dir()), std::vector<std::string>{kept});
  EXPECT_TRUE(fs::exists(dir_.path() / "other.png"));
}

TEST_F(HistoryInvokeTest, ARetentionChangeBacksUpTheFiftyOldestBeforeDeletingThem) {
  // The three oldest unpinned items are images, so the backup carries files.
  const std::vector<std::string> pictures = {save_picture(1, "2025-01-01T00:00:00.000Z"),
                                             save_picture(2, "2025-01-01T00:00:01.000Z"),
                                             save_picture(3, "2025-01-01T00:00:02.000Z")};
  insert_texts(147, 1'740'000'000'000);
  insert_texts(3, 1'600'000'000'000, /*pinned=*/true);

  EXPECT_EQ(invoke("preview_history_retention_change", R"({"newLimit":"100"})").dump(),
            R"({"currentUnpinnedItems":150,"pinnedItems":3,"newLimit":"100","willDeleteItems":50})");
  const core::Json applied = invoke("apply_history_retention_limit", R"({"newLimit":"100"})");
  EXPECT_EQ(applied["deletedItems"], 50);
  EXPECT_EQ(applied["deletedImageFiles"], 6);
  EXPECT_EQ(applied["failedImageFiles"], 0);
  ASSERT_TRUE(applied["backupFilePath"].is_string()) << applied.dump();
  const fs::path zip = applied["backupFilePath"].get<std::string>();
  EXPECT_EQ(zip.parent_path(), dir_.path() / "retention-backups");
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 103);
  EXPECT_EQ(one("SELECT value FROM app_settings WHERE key = 'history_retention_limit'"), "100");

  const char* reader = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    names = archive.namelist()
    manifest = json.loads(archive.read("manifest.json"))
    items = json.loads(archive.read("items.json"))
    print(json.dumps({
        "names": names,
        "backupKind": manifest["backupKind"],
        "oldLimit": manifest["oldLimit"],
        "newLimit": manifest["newLimit"],
        "count": len(items),
        "times": [item["last_copied_at"] for item in items],
        "kinds": [item["item_kind"] for item in items],
        "intact": archive.testzip() is None,
    }))
)";
  const auto read = test_support::run_process({"/usr/bin/python3", "-c", reader, zip.string()});
  ASSERT_EQ(read.exit_code, 0) << read.err;
  const core::Json seen = core::parse_json(read.out).value();
  std::vector<std::string> expected_names{"manifest.json", "items.json"};
  for (const auto& name : pictures) expected_names.push_back("images/" + name);
  EXPECT_EQ(seen["names"], core::Json(expected_names));
  EXPECT_EQ(seen["backupKind"], "retention-prune");
  EXPECT_EQ(seen["oldLimit"], "1000");
  EXPECT_EQ(seen["newLimit"], "100");
  EXPECT_EQ(seen["count"], 50);
  std::vector<std::string> times = seen["times"].get<std::vector<std::string>>();
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << "oldest first";
  EXPECT_EQ(times.front(), "2025-01-01T00:00:00.000Z");
  EXPECT_EQ(seen["kinds"][0], "image");
  EXPECT_EQ(seen["kinds"][3], "text");
  EXPECT_EQ(seen["intact"], true) << "every entry reads back with its CRC";
  for (const auto& name : pictures) EXPECT_FALSE(fs::exists(images_dir() / name)) << "its row went after the backup";
}

TEST_F(HistoryInvokeTest, BoardsAreFoundByTheirTidiedNameAndShareOneImageCopy) {
  const core::Json work = invoke("create_collection_board", R"({"name":"Work"})");
  const std::int64_t boards = count("SELECT COUNT(*) FROM collection_boards");
  const core::Json again = invoke("create_collection_board", R"({"name":"  Work "})");
  EXPECT_EQ(again["id"], work["id"]);
  EXPECT_EQ(again["name"], "Work");
  EXPECT_EQ(count("SELECT COUNT(*) FROM collection_boards"), boards) << "no second board";

  const std::string name = save_picture(5, "2026-01-01T00:00:00.000Z");
  const std::string history_id = one("SELECT id FROM clipboard_items");
  const core::Json other = invoke("create_collection_board", R"({"name":"Pictures"})");
  for (const core::Json& board : {work, other}) {
    const std::string args = R"({"historyItemId":)" + history_id + R"(,"boardId":)" + board["id"].dump() +
                             R"(,"title":"","note":"","tags":[]})";
    EXPECT_EQ(invoke("save_history_item_to_collection", args)["itemKind"], "image");
  }
  EXPECT_EQ(names_in(collection_images_dir()), std::vector<std::string>{name});

  invoke("delete_collection_board", R"({"id":)" + work["id"].dump() + "}");
  EXPECT_EQ(names_in(collection_images_dir()), std::vector<std::string>{name}) << "the other board still holds it";
  invoke("delete_collection_board", R"({"id":)" + other["id"].dump() + "}");
  EXPECT_EQ(names_in(collection_images_dir()), std::vector<std::string>{});
  EXPECT_EQ(names_in(images_dir()), std::vector<std::string>{name}) << "the history item keeps its own file";
}

}  // namespace
}  // namespace marlovent::history
