#include "backup/backup_images.h"

#include <gtest/gtest.h>

#include "backup/backup_manifest.h"
#include "core/sha256.h"
#include "history/maintenance_store.h"
#include "images/managed_images.h"
#include "support/temp_dir.h"

namespace marlovent::backup {
namespace {

HistoryBackupItem image_item_for(const std::string& png) {
  const std::string hex = core::sha256_hex(png);
  HistoryBackupItem item;
  item.item_kind = history::ClipboardItemKind::image;
  item.content_hash = "image:" + hex;
  item.image_file_name = images::managed_image_file_name(hex);
  item.image_mime = "image/png";
  item.image_width = 3;
  item.image_height = 2;
  item.image_byte_size = static_cast<std::int64_t>(png.size());
  return item;
}

TEST(BackupImageCheck, AcceptsOnlyBytesThatMatchTheirItem) {
  const std::string png = test_support::png_bytes(3, 2, 5);
  const std::string not_png = "not a png at all";
  using Kind = HistoryBackupError::Kind;
  struct Case {
    const char* what;
    std::string bytes;
    void (*edit)(HistoryBackupItem&);
    std::optional<Kind> error;
  } cases[] = {
      {"matching", png, [](HistoryBackupItem&) {}, std::nullopt},
      {"empty", "", [](HistoryBackupItem&) {}, Kind::InvalidItem},
      {"other hash", png, [](HistoryBackupItem& i) { i.content_hash = "image:0"; }, Kind::InvalidItem},
      {"other name", png,
       [](HistoryBackupItem& i) { i.image_file_name = images::managed_image_file_name(std::string(64, 'c')); },
       Kind::InvalidItem},
      {"width", png, [](HistoryBackupItem& i) { i.image_width = 4; }, Kind::InvalidItem},
      {"height missing", png, [](HistoryBackupItem& i) { i.image_height.reset(); }, Kind::InvalidItem},
      {"byte size", png, [](HistoryBackupItem& i) { *i.image_byte_size += 1; }, Kind::InvalidItem},
      {"mime", png, [](HistoryBackupItem& i) { i.image_mime = "image/jpeg"; }, Kind::InvalidItem},
  };
  for (const auto& c : cases) {
    HistoryBackupItem item = image_item_for(png);
    c.edit(item);
    auto verified = validate_backup_image_bytes(item, c.bytes);
    if (!c.error) {
      ASSERT_TRUE(verified.has_value()) << c.what;
      EXPECT_EQ(verified->file_name, *item.image_file_name);
      EXPECT_EQ(verified->byte_size, png.size());
      EXPECT_EQ(verified->width, 3u);
      EXPECT_EQ(verified->height, 2u);
    } else {
      ASSERT_FALSE(verified.has_value()) << c.what;
      EXPECT_EQ(verified.error().kind(), *c.error) << c.what;
    }
  }
  // Bytes whose hash and name agree but that are no PNG fail the decoding.
  auto undecodable = validate_backup_image_bytes(image_item_for(not_png), not_png);
  ASSERT_FALSE(undecodable.has_value());
  EXPECT_EQ(undecodable.error().kind(), Kind::Image);
}

TEST(BackupImageFile, ReadsOnlyRegularManagedFilesThatPassTheCheck) {
  test_support::TempDir dir;
  const std::string png = test_support::png_bytes(3, 2, 6);
  HistoryBackupItem item = image_item_for(png);
  const auto path = dir / *item.image_file_name;

  EXPECT_FALSE(read_backup_image_file(dir.path(), item).has_value()) << "missing file";
  test_support::write_file(dir / "real.png", png);
  std::filesystem::create_symlink(dir / "real.png", path);
  EXPECT_FALSE(read_backup_image_file(dir.path(), item).has_value()) << "a link is not followed";
  std::filesystem::remove(path);
  test_support::write_file(path, png);
  auto file = read_backup_image_file(dir.path(), item);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->name, *item.image_file_name);
  EXPECT_EQ(file->path, path);
  EXPECT_EQ(file->byte_size, png.size());
  EXPECT_EQ(file->sha256_hex, core::sha256_hex(png));

  HistoryBackupItem outside = item;
  outside.image_file_name = "../" + *item.image_file_name;
  EXPECT_FALSE(read_backup_image_file(dir / "sub", outside).has_value()) << "no path from an unmanaged name";
  outside.image_file_name.reset();
  EXPECT_FALSE(read_backup_image_file(dir.path(), outside).has_value());
}

TEST(BackupManifest, CountsKindsAndLeavesOutWhatIsNotSet) {
  core::VirtualClock clock(1'741'943'702'123);
  std::vector<HistoryBackupItem> items(6);
  items[1].item_kind = items[2].item_kind = history::ClipboardItemKind::rich_text;
  items[3].item_kind = history::ClipboardItemKind::image;
  items[4].item_kind = history::ClipboardItemKind::file;
  const auto pruned = build_history_backup_manifest(HistoryBackupScope::all, HistoryBackupKind::retention_prune,
                                                    "unlimited", "100", items, clock);
  EXPECT_EQ(to_json_value(pruned).dump(),
            R"({"app":"Marlovent","formatVersion":2,"exportedAt":"2025-03-14T09:15:02.123Z","scope":"all",)"
            R"("backupKind":"retention-prune","oldLimit":"unlimited","newLimit":"100","itemCount":6,"textCount":2,)"
            R"("richTextCount":2,"imageCount":1,"fileCount":1})");
  const auto plain =
      build_history_backup_manifest(HistoryBackupScope::text, std::nullopt, std::nullopt, std::nullopt, {}, clock);
  EXPECT_EQ(to_json_value(plain).dump(),
            R"({"app":"Marlovent","formatVersion":2,"exportedAt":"2025-03-14T09:15:02.123Z","scope":"text",)"
            R"("itemCount":0,"textCount":0,"richTextCount":0,"imageCount":0,"fileCount":0})");
}

TEST(BackupItemJson, WritesRichTextKeysOnlyForRichTextItems) {
  HistoryBackupItem text;
  text.content = "a";
  text.content_hash = "h";
  text.created_at = "c";
  text.last_copied_at = "l";
  EXPECT_EQ(to_json_value(text).dump(),
            R"({"item_kind":"text","content":"a","content_hash":"h","created_at":"c","last_copied_at":"l",)"
            R"("pinned_at":null,"image_file_name":null,"image_mime":null,"image_width":null,"image_height":null,)"
            R"("image_byte_size":null,"file_items":[]})");
  HistoryBackupItem rich = text;
  rich.item_kind = history::ClipboardItemKind::rich_text;
  rich.html_format = "<b>";
  rich.html_byte_size = 3;
  rich.rtf_byte_size = 0;
  rich.file_items.push_back({"/a", "a", std::nullopt, false, 5, true, 0});
  EXPECT_EQ(to_json_value(rich).dump(),
            R"({"item_kind":"rich_text","content":"a","content_hash":"h","created_at":"c","last_copied_at":"l",)"
            R"("pinned_at":null,"image_file_name":null,"image_mime":null,"image_width":null,"image_height":null,)"
            R"("image_byte_size":null,"file_items":[{"file_path":"/a","file_name":"a","extension":null,)"
            R"("is_directory":false,"size_bytes":5,"exists_at_last_check":true,"position":0}],)"
            R"("html_format":"<b>","html_byte_size":3,"rtf_byte_size":0})");
}

TEST(BackupScope, OnlyTheThreeExactTexts) {
  EXPECT_EQ(parse_history_backup_scope("all"), HistoryBackupScope::all);
  EXPECT_EQ(parse_history_backup_scope("text"), HistoryBackupScope::text);
  EXPECT_EQ(parse_history_backup_scope("image"), HistoryBackupScope::image);
  for (const char* refused : {"All", " all", "ALL", "", "file"}) {
    EXPECT_FALSE(parse_history_backup_scope(refused).has_value()) << refused;
  }
}

}  // namespace
}  // namespace marlovent::backup
