// The import's item rules on backups written item by item: duplicates and
// pins, the limits of each kind, missing image entries, a scope violation
// part-way and the retention step.
#include <gtest/gtest.h>

#include <fstream>

#include "backup/backup_manifest.h"
#include "backup/backup_zip.h"
#include "core/sha256.h"
#include "history/content_hash.h"
#include "codec/png_codec.h"
#include "settings/choice_settings.h"
#include "support/backup_world.h"

namespace marlovent::backup {
namespace {

using core::Json;
using test_support::BackupWorld;

// The hash is computed from the content, so an item from here is valid unless a test changes a
// field or passes unusual values. Both times are the same; a test that needs a different last copy
// overwrites it.
Json text_item(const std::string& content, const std::string& created, std::optional<std::string> pinned = {}) {
  return {{"item_kind", "text"},
          {"content", content},
          {"content_hash", history::content_hash_hex(content)},
          {"created_at", created},
          {"last_copied_at", created},
          {"pinned_at", pinned ? Json(*pinned) : Json(nullptr)}};
}

struct Png {
  std::string bytes;
  std::string name;
};

// The seed shifts the colour bytes so that each test image has its own hash: seed 1 starts with 7,
// 8, 9, 255 and seed 2 with 14, 15, 16, 255. The fourth byte of each pixel is the alpha value and
// stays opaque.
Png png(std::uint8_t seed) {
  std::string rgba(2 * 2 * 4, '\0');
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<char>(i % 4 == 3 ? 255 : seed * 7 + i);
  Png out{images::encode_rgba_png(2, 2, rgba).value(), ""};
  // The name carries the SHA-256 of the encoded file, the same digest that image_item puts into
  // content_hash.
  out.name = "image_" + core::sha256_hex(out.bytes) + ".png";
  return out;
}

// Describes the image but does not add its file. The same Png has to be passed to write_backup as
// well, otherwise the item refers to an entry that the archive lacks.
Json image_item(const Png& image, const std::string& created) {
  return {{"item_kind", "image"},
          {"content", ""},
          {"content_hash", "image:" + core::sha256_hex(image.bytes)},
          {"created_at", created},
          {"last_copied_at", created},
          {"image_file_name", image.name},
          {"image_mime", "image/png"},
          {"image_width", 2},
          {"image_height", 2},
          {"image_byte_size", image.bytes.size()}};
}

// A backup of `items` with matching counts (`manifest_changes` applied
// last) and the given image entries.
std::filesystem::path write_backup(BackupWorld& world, const std::string& name, const Json& items,
                                   const std::vector<Png>& images = {}, const Json& manifest_changes = Json::object()) {
  // The counts start at zero and are raised from the list, so that a test fails on the rule it is
  // about and not on a manifest that disagrees with its items.
  Json manifest = {{"app", "Marlovent"},   {"formatVersion", 2}, {"exportedAt", "2026-01-01T00:00:00.000Z"},
                   {"scope", "all"},       {"itemCount", items.size()}, {"textCount", 0},
                   {"richTextCount", 0},   {"imageCount", 0},    {"fileCount", 0}};
  for (const auto& item : items) {
    const std::string kind = item["item_kind"];
    // A kind that is none of the first three is counted as rich text.
    const char* key = kind == "text" ? "textCount" : kind == "image" ? "imageCount" : kind == "file" ? "fileCount"
                                                                                                     : "richTextCount";
    manifest[key] = manifest[key].get<int>() + 1;
  }
  // Done after the counting, so a test can replace a count or the scope, or add keys that an
  // ordinary manifest does not have.
  for (const auto& [key, value] : manifest_changes.items()) manifest[key] = value;
  std::vector<ArchiveEntry> entries = {{"manifest.json", manifest.dump(2)}, {"items.json", items.dump(2)}};
  for (const auto& image : images) entries.push_back({"images/" + image.name, image.bytes});
  const auto path = world.folder() / (name + ".marloventbackup");
  // An EXPECT, because ASSERT cannot be used in a function that returns a value. A failed write is
  // reported here and the path is returned all the same.
  EXPECT_TRUE(write_zip_file(path, entries, ExistingDestination::Replace).has_value());
  return path;
}

// Mid-2026 on the world's clock, so that the times of these backups lie in
// its past.
void set_clock_to_mid_2026(BackupWorld& world) { world.desktop().clock().set_unix_ms(1'782'864'000'000); }

// For imports that must succeed. Tests of a refusal call world.refused themselves, because they
// need the message.
Json import(BackupWorld& world, const std::filesystem::path& path) {
  return world.ok("import_history_backup", {{"filePath", path.string()}});
}

TEST(BackupItemRules, DuplicatesCountOnceAndAStoredItemOnlyGainsAMissingPin) {
  BackupWorld world;
  set_clock_to_mid_2026(world);
  import(world, write_backup(world, "first", Json::array({text_item("unpinned", "2026-01-01T00:00:01.000Z"),
                                                          text_item("pinned", "2026-01-01T00:00:02.000Z",
                                                                    "2026-01-01T00:00:02.000Z")})));
  // The second backup brings a pin for the unpinned item, a later pin for the pinned one, and one
  // new text twice. The stored creation times must not move, and the earlier pin must stay.
  const Json result = import(
      world, write_backup(world, "second",
                          Json::array({text_item("unpinned", "2026-02-01T00:00:00.000Z", "2026-02-01T00:00:00.000Z"),
                                       text_item("pinned", "2026-02-01T00:00:00.000Z", "2026-03-01T00:00:00.000Z"),
                                       text_item("new", "2026-02-01T00:00:00.000Z"),
                                       text_item("new", "2026-02-02T00:00:00.000Z")})));
  EXPECT_EQ(result["importedItems"], 1);
  // Two items repeat stored ones and the third repeats "new" from the same backup. The first "new"
  // is stored, so its time is the one expected below.
  EXPECT_EQ(result["skippedDuplicates"], 3);
  EXPECT_EQ(world.texts("SELECT content || '|' || created_at || '|' || IFNULL(pinned_at, '-') FROM clipboard_items "
                        "ORDER BY id"),
            (std::vector<std::string>{"unpinned|2026-01-01T00:00:01.000Z|2026-02-01T00:00:00.000Z",
                                      "pinned|2026-01-01T00:00:02.000Z|2026-01-01T00:00:02.000Z",
                                      "new|2026-02-01T00:00:00.000Z|-"}));
}

TEST(BackupItemRules, EachKindsLimitsFailOnlyThatItem) {
  BackupWorld world;
  // Both images are described in the list, but just `kept` is passed as an archive entry.
  const Png kept = png(1);
  const Png missing = png(2);
  // html_byte_size has to be right for the item to pass: 3 + 1 + 4 bytes make 8. The two broken
  // copies below start from this valid item and differ from it in one field each.
  Json rich = {{"item_kind", "rich_text"},
               {"content", "plain"},
               {"content_hash", history::rich_text_content_hash("plain", std::string("<i>x</i>"), std::nullopt)},
               {"created_at", "2026-01-01T00:00:00.000Z"},
               {"last_copied_at", "2026-01-01T00:00:00.000Z"},
               {"html_format", "<i>x</i>"},
               {"html_byte_size", 8},
               {"rtf_byte_size", 0}};
  Json rich_without_size = rich;
  rich_without_size.erase("html_byte_size");
  // The explicit length 2 is needed, because a string built from the bare literal would end at the
  // first NUL and be empty.
  Json rich_only_nuls = rich;
  rich_only_nuls["html_format"] = std::string("\0\0", 2);
  Json text_with_image_field = text_item("image field", "2026-01-01T00:00:00.000Z");
  text_with_image_field["image_mime"] = "image/png";
  // Three items pass: the text of exactly 50,000 letters, the complete rich text and the image
  // with its entry. Seven fail: one letter more, blank content, a blank time, an image field on a
  // text, the missing size, the HTML of NULs and the image without an entry.
  const Json items = Json::array({
      text_item(std::string(50'000, 'a'), "2026-01-01T00:00:00.000Z"),
      text_item(std::string(50'001, 'b'), "2026-01-01T00:00:00.000Z"),
      text_item("   ", "2026-01-01T00:00:00.000Z"),
      text_item("no time", " "),
      text_with_image_field,
      rich,
      rich_without_size,
      rich_only_nuls,
      image_item(kept, "2026-01-01T00:00:00.000Z"),
      image_item(missing, "2026-01-01T00:00:00.000Z"),
  });
  const Json result = import(world, write_backup(world, "limits", items, {kept}));
  EXPECT_EQ(result["importedItems"], 3);
  // The rich text is counted here too, so the 2 are one plain and one rich text, and 2 + 1 image
  // gives the 3 above.
  EXPECT_EQ(result["importedTextItems"], 2);
  EXPECT_EQ(result["importedRichTextItems"], 1);
  EXPECT_EQ(result["importedImageItems"], 1);
  EXPECT_EQ(result["failedItems"], 7);
  EXPECT_TRUE(std::filesystem::exists(world.images_dir() / kept.name));
  EXPECT_FALSE(std::filesystem::exists(world.images_dir() / missing.name));
}

// The content is the paths joined by line breaks, and the hash is taken from records with the same
// paths, names and positions as the JSON list. The item is thus consistent in itself, and a
// failure comes from the path or the name.
Json file_item(const std::vector<std::pair<std::string, std::string>>& files, const std::string& created) {
  Json list = Json::array();
  std::vector<HistoryBackupFileItem> records;
  std::string joined;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& [path, name] = files[i];
    list.push_back({{"file_path", path}, {"file_name", name}, {"is_directory", false}, {"position", i}});
    records.push_back({path, name, std::nullopt, false, std::nullopt, std::nullopt, static_cast<std::int64_t>(i)});
    joined += (i > 0 ? "\n" : "") + path;
  }
  return {{"item_kind", "file"},
          {"content", joined},
          {"content_hash", history::file_list_content_hash(records)},
          {"created_at", created},
          {"last_copied_at", created},
          {"file_items", list}};
}

TEST(BackupItemRules, FieldsNoCopyCouldHaveMadeFailTheirItemAndTimesTakeTheStoresForm) {
  const std::string ok_time = "2026-01-01T00:00:00.000Z";
  struct Case {
    const char* name;
    Json item;
    const char* stored_created_at;  // null: the item fails
  };
  // These variants spoil the last copy or the pin and keep a valid creation time, so each of the
  // three times has to be checked by itself.
  Json late_copy = text_item("late copy", ok_time);
  late_copy["last_copied_at"] = "not a time";
  Json odd_pin = text_item("odd pin", ok_time, "9999-99-99");
  Json far_copy = text_item("far copy", ok_time);
  far_copy["last_copied_at"] = "2999-01-01T00:00:00.000Z";
  // The length 6 is passed in both places, so that the NUL and the letters after it are part of
  // the content and of the hash alike.
  Json rich_nul = {{"item_kind", "rich_text"},
                   {"content", std::string("pl\0ain", 6)},
                   {"content_hash", history::rich_text_content_hash(std::string("pl\0ain", 6), "<b>x</b>", {})},
                   {"created_at", ok_time},
                   {"last_copied_at", ok_time},
                   {"html_format", "<b>x</b>"},
                   {"html_byte_size", 8},
                   {"rtf_byte_size", 0}};
  // The clock stands at midnight, so 23 hours ahead is kept, while a day and one second ahead
  // becomes the import's time. An offset is converted to UTC: 09:00 at +09:00 is stored as 00:00.
  // For a late last copy or pin, the creation time has to stay as it was.
  const Case cases[] = {
      {"not a time", text_item("a", "not a time"), nullptr},
      {"an impossible date", text_item("b", "9999-99-99"), nullptr},
      {"a day past the month", text_item("c", "2026-02-31T00:00:00.000Z"), nullptr},
      {"five megabytes of time", text_item("d", "2026-01-01T00:00:00." + std::string(5'000'000, '1') + "Z"), nullptr},
      {"a last copy that is no time", late_copy, nullptr},
      {"a pin that is no time", odd_pin, nullptr},
      {"a system file", file_item({{"/etc/shadow", "shadow"}}, ok_time), nullptr},
      {"a kernel file", file_item({{"/home/me/a.txt", "a.txt"}, {"/proc/self/environ", "environ"}}, ok_time), nullptr},
      {"a device", file_item({{"/dev/zero", "zero"}}, ok_time), nullptr},
      {"a relative path", file_item({{"notes/a.txt", "a.txt"}}, ok_time), nullptr},
      {"a path climbing out", file_item({{"/home/me/../../etc/passwd", "passwd"}}, ok_time), nullptr},
      {"a name not the path's", file_item({{"/home/me/a.txt", "b.txt"}}, ok_time), nullptr},
      {"the root", file_item({{"/", "/"}}, ok_time), nullptr},
      // A clock that ran fast: the time comes back to the import's.
      {"a copy time centuries ahead", far_copy, ok_time.c_str()},
      {"a creation a day and a second ahead", text_item("g", "2026-07-02T00:00:01.000Z"), "2026-07-01T00:00:00.000Z"},
      {"a pin a week ahead", text_item("h", ok_time, "2026-07-08T00:00:00.000Z"), ok_time.c_str()},
      {"a time within a day ahead", text_item("i", "2026-07-01T23:00:00.000Z"), "2026-07-01T23:00:00.000Z"},
      {"a time with an offset", text_item("e", "2026-01-01T09:00:00+09:00"), "2026-01-01T00:00:00.000Z"},
      {"a time without a fraction", text_item("f", "2026-03-04T05:06:07Z"), "2026-03-04T05:06:07.000Z"},
      {"a user's file", file_item({{"/home/me/report 1.pdf", "report 1.pdf"}}, ok_time), ok_time.c_str()},
      // A NUL is a character of the text like any other: what was copied is
      // what comes back.
      {"NUL inside a text", text_item(std::string("te\0xt", 5), ok_time), ok_time.c_str()},
      {"NUL inside a rich text", rich_nul, ok_time.c_str()},
  };
  for (const auto& c : cases) {
    // A new world for each case, so that the row count and the single stored time belong to this
    // item.
    BackupWorld world;
    set_clock_to_mid_2026(world);
    const Json result = import(world, write_backup(world, "fields", Json::array({c.item})));
    if (c.stored_created_at == nullptr) {
      EXPECT_EQ(result["failedItems"], 1) << c.name;
      EXPECT_EQ(world.count("SELECT COUNT(*) FROM clipboard_items"), 0) << c.name;
    } else {
      EXPECT_EQ(result["importedItems"], 1) << c.name;
      EXPECT_EQ(world.texts("SELECT created_at FROM clipboard_items"), std::vector<std::string>{c.stored_created_at})
          << c.name;
    }
  }
}

// A backup from a machine whose clock ran fast: each time more than a day
// ahead comes back to the import's time; the others stay.
TEST(BackupItemRules, TimesFromAClockThatRanFastComeBackToTheImportsTime) {
  BackupWorld world;
  set_clock_to_mid_2026(world);
  // The creation time lies before the clock's instant, the other two lie months after it. The
  // times are treated one by one: correcting the last copy and the pin must not pull the creation
  // time along.
  Json item = text_item("from a fast clock", "2026-06-30T12:00:00.000Z", "2027-03-01T00:00:00.000Z");
  item["last_copied_at"] = "2026-12-24T08:00:00.000Z";
  const Json result = import(world, write_backup(world, "fast", Json::array({item})));
  EXPECT_EQ(result["importedItems"], 1);
  EXPECT_EQ(result["failedItems"], 0);
  EXPECT_EQ(world.texts("SELECT created_at || ' ' || last_copied_at || ' ' || pinned_at FROM clipboard_items"),
            std::vector<std::string>{"2026-06-30T12:00:00.000Z 2026-07-01T00:00:00.000Z 2026-07-01T00:00:00.000Z"});
}

TEST(BackupItemRules, AnImageFileAlreadyThereIsLeftAsItIs) {
  BackupWorld world;
  const Png image = png(3);
  std::filesystem::create_directories(world.images_dir());
  // The file placed here has the name of the archive's image but other bytes, so an overwrite
  // would be visible.
  const auto path = world.images_dir() / image.name;
  { std::ofstream(path, std::ios::binary) << "already here"; }
  const Json result = import(world, write_backup(world, "image", Json::array({image_item(image, "2026-01-01T00:00:00.000Z")}),
                                                 {image}));
  // The item still counts as imported, because its row is new even though no file had to be
  // written.
  EXPECT_EQ(result["importedImageItems"], 1);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "already here");
}

TEST(BackupItemRules, AKindOutsideTheScopeEndsTheImportAndKeepsWhatWentIn) {
  BackupWorld world;
  const Png image = png(4);
  // The allowed image comes first and the text that breaks the scope second. In the other order
  // nothing would have been stored before the stop.
  const auto path = write_backup(world, "scope",
                                 Json::array({image_item(image, "2026-01-01T00:00:00.000Z"),
                                              text_item("after", "2026-01-01T00:00:01.000Z")}),
                                 {image}, {{"scope", "image"}});
  EXPECT_EQ(world.refused("import_history_backup", {{"filePath", path.string()}}), "対応していないバックアップ形式です");
  // The command reports an error and yet the image's row stays, so the refusal must not be taken
  // to mean that nothing changed.
  EXPECT_EQ(world.texts("SELECT item_kind FROM clipboard_items"), std::vector<std::string>{"image"});
}

TEST(BackupItemRules, TheRetentionLimitIsAppliedAfterAnOrdinaryImportOnly) {
  BackupWorld world;
  set_clock_to_mid_2026(world);
  ASSERT_TRUE(settings::store_history_retention_limit(world.settings(), "100").has_value());
  Json newer = Json::array();
  // Exactly as many items as the limit allows, so that one more is enough to make the retention
  // step remove something.
  for (int i = 0; i < 100; ++i) newer.push_back(text_item("newer " + std::to_string(i), "2026-06-01T00:00:00.000Z"));
  import(world, write_backup(world, "newer", newer));
  const Json older = Json::array({text_item("older", "2025-01-01T00:00:00.000Z")});
  const Json result = import(world, write_backup(world, "older", older));
  // importedItems counts what was stored before the retention step. It is 1 although the item is
  // gone again by the time the command returns.
  EXPECT_EQ(result["importedItems"], 1);
  EXPECT_EQ(world.count("SELECT COUNT(*) FROM clipboard_items WHERE content = 'older'"), 0);
  EXPECT_EQ(world.count("SELECT COUNT(*) FROM clipboard_items"), 100);

  // A pre-prune backup brings its items back without pruning them again.
  const Json pruned = import(world, write_backup(world, "pruned", older,
                                                 {}, {{"backupKind", "retention-prune"}, {"oldLimit", "1000"},
                                                      {"newLimit", "100"}}));
  // The text was pruned above, so it is not a duplicate and goes in again. The history then holds
  // 101 items, one over its limit, since pruning here would undo the restore.
  EXPECT_EQ(pruned["importedItems"], 1);
  EXPECT_EQ(world.count("SELECT COUNT(*) FROM clipboard_items"), 101);
}

}  // namespace
}  // namespace marlovent::backup
