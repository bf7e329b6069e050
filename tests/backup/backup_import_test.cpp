// The plain backup as the page uses it: export, the archive as an
// independent reader sees it, import into a fresh history and again, and
// the archives an import must refuse before it writes anything.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "backup/backup_commands.h"
#include "backup/backup_import.h"
#include "backup/backup_zip.h"
#include "backup/encrypted_backup.h"
#include "history/content_hash.h"
#include "history/save_pipelines.h"
#include "settings/choice_settings.h"
#include "storage/fts_index.h"
#include "support/backup_world.h"

namespace marlovent::backup {
namespace {

using core::Json;
using test_support::BackupWorld;
using test_support::oracle;
using test_support::run_oracle;

// These two answers are compared word for word. kUnsupported is for an archive that breaks the
// format's rules, kTooLarge for one whose entry declares or holds more than its cap. A change to
// the wording in the import has to be made here as well.
constexpr const char* kUnsupported = "対応していないバックアップ形式です";
constexpr const char* kTooLarge = "バックアップの内容が大きすぎるため読み込めませんでした";

// The item table's indexes as the schema stores them.
const std::string kItemIndexes =
    "SELECT name || '|' || sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'clipboard_items' AND sql IS "
    "NOT NULL ORDER BY name";

std::string path_text(const std::filesystem::path& path) { return path.string(); }

// Returns the command's result, whose filePath can differ from `path`: the extension rule may
// rename the destination. A caller that wants to open `path` afterwards therefore passes a name
// that already ends in the backup extension.
Json export_all(BackupWorld& world, const std::filesystem::path& path) {
  return world.ok("export_history_backup", {{"scope", "all"}, {"filePath", path_text(path)}});
}

TEST(PlainBackup, ExportWritesTheBackupNameAndTheArchiveAnIndependentReaderAccepts) {
  BackupWorld world;
  world.fill_one_of_each();
  const auto chosen = world.folder() / "b.zip";
  // textItems takes in the rich texts, so the parts add up as 2 texts (1 plain, 1 rich) + 1 image
  // + 1 file = 4 exported. Adding richTextItems on top would give 5. The comparison of whole dumps
  // below also fails on a key that is extra or missing.
  const Json result = export_all(world, chosen);
  const auto written = world.folder() / "b.marloventbackup";
  EXPECT_EQ(result["filePath"], path_text(written));
  EXPECT_FALSE(std::filesystem::exists(chosen));
  // The image whose file was deleted is in no entry and no count.
  EXPECT_EQ(result.dump(), Json({{"filePath", path_text(written)},
                                 {"exportedItems", 4},
                                 {"textItems", 2},
                                 {"richTextItems", 1},
                                 {"imageItems", 1},
                                 {"fileItems", 1},
                                 {"imageFiles", 1},
                                 {"totalBytes", std::filesystem::file_size(written)}})
                               .dump());
  // The backup holds clipboard contents unencrypted, so the file has to be readable and writable
  // by its owner alone. The mask 0777 drops the file type bits that st_mode also carries.
  struct stat st {};
  ASSERT_EQ(::stat(written.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The archive is read by a separate script instead of by the import, because a mistake shared by
  // our writer and our reader would go unnoticed in a round trip.
  const Json summary = run_oracle({path_text(oracle("backup_archive_check.py")), "backup", path_text(written)});
  ASSERT_TRUE(summary.is_object());
  std::vector<std::string> kinds;
  for (const auto& item : summary["items"]) kinds.push_back(item["item_kind"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"text", "rich_text", "file", "image"}));
  // The rich text is the second oldest item. It has no RTF, and the archive says so by leaving
  // rtf_content out while still giving its size as 0.
  const Json& rich = summary["items"][1];
  EXPECT_EQ(rich["html_format"], "<b>rich</b> ü");
  EXPECT_FALSE(rich.contains("rtf_content"));
  EXPECT_EQ(rich["rtf_byte_size"], 0);
  EXPECT_EQ(summary["items"][2]["file_items"].size(), 2u);
  EXPECT_EQ(summary["entries"].size(), 4u);  // three JSON entries and one image
  EXPECT_EQ(summary["settings"]["settings"]["fileHistoryEnabled"], true);
}

TEST(PlainBackup, ImportAddsEveryItemOnceAndASecondImportSkipsThemAll) {
  BackupWorld source;
  source.fill_one_of_each();
  const auto path = source.folder() / "history.marloventbackup";
  export_all(source, path);

  // A second world has its own empty history, so what is found in it afterwards came from the
  // archive.
  BackupWorld target;
  const Json first = target.ok("import_history_backup", {{"filePath", path_text(path)}});
  EXPECT_EQ(first["importedItems"], 4);
  // Counted as in the export: the rich text is one of the 2 texts, and 2 + 1 image + 1 file gives
  // the 4 imported.
  EXPECT_EQ(first["importedTextItems"], 2);
  EXPECT_EQ(first["importedRichTextItems"], 1);
  EXPECT_EQ(first["importedImageItems"], 1);
  EXPECT_EQ(first["importedFileItems"], 1);
  EXPECT_EQ(first["skippedDuplicates"], 0);
  EXPECT_EQ(first["failedItems"], 0);
  EXPECT_EQ(first["settingsIncluded"], true);
  EXPECT_EQ(first["restoredSettings"], true);

  // What went in is what the source holds, children and image file included.
  const std::string rows =
      "SELECT item_kind || '|' || content || '|' || content_hash || '|' || created_at || '|' || "
      "IFNULL(pinned_at, '-') FROM clipboard_items ORDER BY created_at, id";
  // The query sorts by creation time, which puts the image without a file last. pop_back depends
  // on that: an item added to fill_one_of_each with a later time would be dropped in its place.
  auto expected = source.texts(rows);
  expected.pop_back();  // the image without its file stays behind
  EXPECT_EQ(target.texts(rows), expected);
  // The children are compared with literal values. Both rows are expected to have NULL in
  // exists_at_last_check, and their positions keep the order of the copied list.
  const std::string files =
      "SELECT file_path || '|' || file_name || '|' || position || '|' || IFNULL(exists_at_last_check, 'NULL') "
      "FROM clipboard_file_items ORDER BY position";
  EXPECT_EQ(target.texts(files),
            (std::vector<std::string>{"/tmp/a folder/report.txt|report.txt|0|NULL", "/tmp/b.txt|b.txt|1|NULL"}));
  // The size is in UTF-8 bytes, not characters: 3 + 4 + 4 for the tagged word, 1 for the space and
  // 2 for ü make 14, although the text has 13 characters.
  EXPECT_EQ(target.texts("SELECT html_format || '|' || html_byte_size || '|' || IFNULL(rtf_content, '-') FROM "
                         "clipboard_rich_text_items"),
            (std::vector<std::string>{"<b>rich</b> ü|14|-"}));
  // The file name comes from the stored row, so the check below ties the row to the file that it
  // refers to.
  const auto image = target.texts("SELECT image_file_name FROM clipboard_items WHERE item_kind = 'image'");
  ASSERT_EQ(image.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_regular_file(target.images_dir() / image[0]));

  // A null password has to act like the absent one of the first import, since a plain backup needs
  // none.
  const Json second = target.ok("import_history_backup", {{"filePath", path_text(path)}, {"password", nullptr}});
  EXPECT_EQ(second["importedItems"], 0);
  EXPECT_EQ(second["skippedDuplicates"], 4);
  EXPECT_EQ(second["failedItems"], 0);
  EXPECT_EQ(target.count("SELECT COUNT(*) FROM clipboard_items"), 4);
}

// An import indexes its rows for search at each batch's commit, with the
// insert trigger set aside meanwhile: the index must end as a rebuild from
// the items makes it, and copies after the import must still be indexed.
TEST(PlainBackup, ImportedItemsAreIndexedAsARebuildWouldAndLaterCopiesStillAre) {
  BackupWorld source;
  source.fill_one_of_each();
  // The rest of 500 makes the last batch a partial one, so a commit that happened on full batches
  // alone would lose these rows or their index entries. With batches of 1000 this gives 2500
  // texts.
  constexpr int kTexts = static_cast<int>(2 * IMPORT_BATCH_ITEMS) + 500;  // a batch after two full ones
  {
    // The guard lives in its own block, so the repository is unlocked again before the export
    // needs it.
    auto guard = source.repository().lock();
    ASSERT_TRUE(guard.has_value());
    storage::Connection& db = **guard;
    // One transaction around the inserts, since SQLite would otherwise commit after every single
    // row.
    ASSERT_TRUE(db.exec("BEGIN;").has_value());
    auto insert = db.prepare(
        "INSERT INTO clipboard_items (content, content_hash, item_kind, created_at, last_copied_at) "
        "VALUES (?1, ?2, 'text', ?3, ?3)");
    ASSERT_TRUE(insert.has_value());
    for (int i = 0; i < kTexts; ++i) {
      const std::string text = fmt::format("note {} of the import", i);
      // SQLite does not accept new bindings on a statement that has been stepped and not reset, so
      // the reset comes before bind_all. On the first pass it has no effect.
      insert->reset();
      // The index becomes seconds and milliseconds, so 1234 gives 00:00:01.234. The times are
      // distinct and rise with the index, which fixes the order of the rows in the backup. This
      // holds up to 59,999 texts.
      ASSERT_TRUE(insert->bind_all(text, history::content_hash_hex(text),
                                   fmt::format("2025-12-01T00:00:{:02}.{:03}Z", i / 1000, i % 1000)));
      ASSERT_TRUE(insert->run().has_value());
    }
    ASSERT_TRUE(db.exec("COMMIT;").has_value());
  }
  // Source and target are both set to unlimited, so that no retention step removes rows and the
  // counts below depend on the import alone.
  ASSERT_TRUE(settings::store_history_retention_limit(source.settings(), "unlimited").has_value());
  const auto path = source.folder() / "many.marloventbackup";
  export_all(source, path);

  BackupWorld target;
  ASSERT_TRUE(settings::store_history_retention_limit(target.settings(), "unlimited").has_value());
  const std::string trigger = "SELECT sql FROM sqlite_master WHERE name = 'trg_clipboard_items_search_ai'";
  const auto trigger_before = target.texts(trigger);
  // Without this check a renamed trigger would give two empty lists, and the comparison after the
  // import would pass without having compared anything.
  ASSERT_EQ(trigger_before.size(), 1u);
  // An import this large into an empty history builds the item indexes
  // once at its end: they must come back as the schema made them, and
  // agree with every row.
  const auto indexes_before = target.texts(kItemIndexes);
  // Guards the later comparison in the same way against an empty or shortened list. Indexes that
  // SQLite creates by itself have no SQL text and are not in this list.
  ASSERT_GE(indexes_before.size(), 10u);
  const Json imported = target.ok("import_history_backup", {{"filePath", path_text(path)}});
  // The 4 are the exported items of fill_one_of_each. Its image without a file is not in the
  // archive.
  EXPECT_EQ(imported["importedItems"], kTexts + 4);
  EXPECT_EQ(target.texts(trigger), trigger_before);
  EXPECT_EQ(target.texts(kItemIndexes), indexes_before);
  // The equal SQL text above shows that the indexes exist again. The integrity check compares
  // their entries with the rows, so an index that was built before the last rows went in would
  // show up here.
  EXPECT_EQ(target.texts("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  const auto image = target.texts("SELECT image_file_name FROM clipboard_items WHERE item_kind = 'image'");
  ASSERT_EQ(image.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_regular_file(target.images_dir() / image[0]));

  // The row ids are part of the comparison: an entry with the right content under the wrong row id
  // would lead a search to another item.
  const std::string indexed = "SELECT rowid || '|' || content FROM clipboard_search_fts ORDER BY rowid";
  const auto after_import = target.texts(indexed);
  // The 3 are the plain text, the rich text and the file list.
  EXPECT_EQ(after_import.size(), static_cast<std::size_t>(kTexts + 3)) << "an image without recognised text is not";
  {
    auto guard = target.repository().lock();
    ASSERT_TRUE(guard.has_value());
    ASSERT_TRUE(storage::run_fts_rebuild_batch(**guard).has_value());
  }
  // The same list after a rebuild means that the import left no row out of the index and entered
  // none twice.
  EXPECT_EQ(target.texts(indexed), after_import);
  // The last text lies in the partial batch. The phrase goes on to the word after the number, so
  // that a longer number starting with the same digits could not match as well.
  EXPECT_EQ(
      target.count(fmt::format(
          "SELECT COUNT(*) FROM clipboard_search_fts WHERE clipboard_search_fts MATCH '\"note {} of\"'", kTexts - 1)),
      1);

  // An unchanged trigger text does not prove that the trigger fires, so a real copy is made and
  // then searched for.
  ASSERT_TRUE(history::save_plain_text(target.repository(), "copied after the import").has_value());
  EXPECT_EQ(target.count("SELECT COUNT(*) FROM clipboard_search_fts WHERE clipboard_search_fts MATCH "
                         "'\"after the import\"'"),
            1);
}

// A text backup that ends in an image item: the import stops there with
// the texts before it stored. Large enough to go in one transaction, it
// must still commit them with the item indexes and the search index whole,
// and leave a history whose copies are indexed as before.
TEST(PlainBackup, AnImportStoppedByAnItemOutsideItsScopeKeepsWhatWentInIndexed) {
  // The 200 beyond a full batch put the image, and with it the stop, into a later batch than the
  // first.
  constexpr int kTexts = static_cast<int>(IMPORT_BATCH_ITEMS) + 200;
  HistoryBackupManifest manifest;
  manifest.app = "Marlovent";
  manifest.format_version = 2;
  manifest.exported_at = "2026-01-01T00:00:00.000Z";
  manifest.scope = HistoryBackupScope::text;
  std::vector<HistoryBackupItem> items;
  for (int i = 0; i < kTexts; ++i) {
    HistoryBackupItem item;
    // item_kind stays at its default, which counts as text. The hash is computed from the content,
    // because an item whose hash does not fit its content would fail by itself.
    item.content = fmt::format("scoped note {}", i);
    item.content_hash = history::content_hash_hex(item.content);
    item.created_at = item.last_copied_at = fmt::format("2025-12-01T00:00:{:02}.{:03}Z", i / 1000, i % 1000);
    items.push_back(std::move(item));
  }
  HistoryBackupItem image;
  // The image's fields are filled in plausibly, but the archive gets no entry for it. A missing
  // image entry fails just its own item, so the refusal expected below shows that the scope rule
  // takes precedence and ends the import.
  image.item_kind = history::ClipboardItemKind::image;
  image.content_hash = "image:" + std::string(64, 'a');
  image.created_at = image.last_copied_at = "2025-12-02T00:00:00.000Z";
  image.image_file_name = "image_" + std::string(64, 'a') + ".png";
  image.image_mime = "image/png";
  image.image_width = image.image_height = image.image_byte_size = 1;
  items.push_back(std::move(image));
  // The counts agree with the list, image included, so the manifest's numbers give no reason for a
  // refusal.
  manifest.item_count = items.size();
  manifest.text_count = kTexts;
  manifest.image_count = 1;

  BackupWorld target;
  ASSERT_TRUE(settings::store_history_retention_limit(target.settings(), "unlimited").has_value());
  const auto path = target.folder() / "scoped.marloventbackup";
  ASSERT_TRUE(write_history_backup_zip(path, manifest, items, {}, std::nullopt, ExistingDestination::Refuse));
  const auto indexes_before = target.texts(kItemIndexes);

  // Here a refusal does not mean an untouched history: the command answers with an error and the
  // texts read before the image stay. A caller has to reload the history after this error too.
  EXPECT_EQ(target.refused("import_history_backup", {{"filePath", path_text(path)}}), kUnsupported);
  EXPECT_EQ(target.count("SELECT COUNT(*) FROM clipboard_items"), kTexts);
  EXPECT_EQ(target.texts(kItemIndexes), indexes_before);
  EXPECT_EQ(target.texts("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(target.count("SELECT COUNT(*) FROM clipboard_search_fts"), kTexts);
  // 1199 is the index of the last text while a batch is 1000 items (1000 + 200 - 1). The number is
  // written out, so it has to follow a change of IMPORT_BATCH_ITEMS.
  EXPECT_EQ(target.count("SELECT COUNT(*) FROM clipboard_search_fts WHERE clipboard_search_fts MATCH "
                         "'\"scoped note 1199\"'"),
            1);
  ASSERT_TRUE(history::save_plain_text(target.repository(), "copied after the stop").has_value());
  EXPECT_EQ(target.count("SELECT COUNT(*) FROM clipboard_search_fts WHERE clipboard_search_fts MATCH "
                         "'\"after the stop\"'"),
            1);
}

// A large backup into an empty history goes in one transaction; an item
// that repeats one earlier in the same backup must still be found, skipped,
// and hand its pin over as it would against a stored item.
TEST(PlainBackup, RepeatsWithinALargeBackupIntoAnEmptyHistoryAreSkippedWithTheirPins) {
  constexpr int kTexts = static_cast<int>(IMPORT_BATCH_ITEMS) + 200;
  HistoryBackupManifest manifest;
  manifest.app = "Marlovent";
  manifest.format_version = 2;
  manifest.exported_at = "2026-01-01T00:00:00.000Z";
  std::vector<HistoryBackupItem> items;
  for (int i = 0; i < kTexts; ++i) {
    HistoryBackupItem item;
    item.content = fmt::format("repeated note {}", i);
    item.content_hash = history::content_hash_hex(item.content);
    item.created_at = item.last_copied_at = fmt::format("2025-12-01T00:00:{:02}.{:03}Z", i / 1000, i % 1000);
    items.push_back(std::move(item));
  }
  // Items 5 and 7 cover both directions of a pin: 7 is pinned first and repeated without a pin, 5
  // is stored without one and repeated with it.
  items[7].pinned_at = "2025-12-03T00:00:00.000Z";
  // The repeat is skipped as an item, but its pin has to reach the row that is already there.
  HistoryBackupItem pins_a_stored_one = items[5];
  pins_a_stored_one.pinned_at = "2025-12-04T00:00:00.000Z";
  // A repeat without a pin must not clear the pin of the stored row.
  HistoryBackupItem unpinned_repeat = items[7];
  unpinned_repeat.pinned_at.reset();
  items.push_back(pins_a_stored_one);
  items.push_back(unpinned_repeat);
  // This one repeats an item from beyond the first batch, while the other two repeat items near
  // the start. Repeats have to be found across batches and close by.
  items.push_back(items[kTexts - 1]);
  // The manifest counts list entries, repeats included, so both numbers are kTexts + 3 while
  // kTexts rows are stored.
  manifest.item_count = manifest.text_count = items.size();

  BackupWorld target;
  ASSERT_TRUE(settings::store_history_retention_limit(target.settings(), "unlimited").has_value());
  // The single transaction is taken for an empty history. A world that started with items would
  // test another path without saying so.
  ASSERT_EQ(target.count("SELECT COUNT(*) FROM clipboard_items"), 0);
  const auto path = target.folder() / "repeats.marloventbackup";
  ASSERT_TRUE(write_history_backup_zip(path, manifest, items, {}, std::nullopt, ExistingDestination::Refuse));

  const auto result = target.ok("import_history_backup", {{"filePath", path_text(path)}});
  EXPECT_EQ(result["importedItems"], kTexts);
  EXPECT_EQ(result["skippedDuplicates"], 3);
  EXPECT_EQ(result["failedItems"], 0);
  EXPECT_EQ(target.count("SELECT COUNT(*) FROM clipboard_items"), kTexts);
  EXPECT_EQ(target.texts("SELECT content || '|' || pinned_at FROM clipboard_items WHERE pinned_at IS NOT NULL "
                         "ORDER BY content"),
            (std::vector<std::string>{"repeated note 5|2025-12-04T00:00:00.000Z",
                                      "repeated note 7|2025-12-03T00:00:00.000Z"}));
  EXPECT_EQ(target.texts("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(target.count("SELECT COUNT(*) FROM clipboard_search_fts"), kTexts);
}

TEST(PlainBackup, AScopeOtherThanTheThreeWordsIsRefusedAndWritesNothing) {
  BackupWorld world;
  world.fill_one_of_each();
  for (const char* name : {"export_history_backup", "export_history_portable"}) {
    // The scope has to match exactly: another case, a space before or after the word and an empty
    // string are each refused instead of being trimmed or read as "all".
    for (const char* scope : {"All", " all", "", "ALL", "text "}) {
      const auto path = world.folder() / "out" / "x.zip";
      // The destination gets a folder of its own. The emptiness check then also catches a
      // temporary file or one written under the corrected extension, which a look at x.zip would
      // miss.
      std::filesystem::create_directories(path.parent_path());
      EXPECT_EQ(world.refused(name, {{"scope", scope}, {"filePath", path_text(path)}}),
                "バックアップ対象を確認してください")
          << name << " '" << scope << "'";
      EXPECT_TRUE(std::filesystem::is_empty(path.parent_path())) << name << " '" << scope << "'";
    }
  }
}

TEST(PlainBackup, ScopesSelectTheirKindsOldestFirst) {
  BackupWorld world;
  world.fill_one_of_each();
  // The kinds are listed in the order in which the archive has to hold them. The text scope
  // includes rich texts but leaves file lists out.
  struct Case {
    const char* scope;
    std::vector<std::string> kinds;
  } cases[] = {
      {"all", {"text", "rich_text", "file", "image"}},
      {"text", {"text", "rich_text"}},
      {"image", {"image"}},
  };
  for (const auto& c : cases) {
    const auto path = world.folder() / (std::string(c.scope) + ".marloventbackup");
    const Json result = world.ok("export_history_backup", {{"scope", c.scope}, {"filePath", path_text(path)}});
    // For the image scope this is 1, although the source has two image rows: the one whose file is
    // gone is not exported.
    EXPECT_EQ(result["exportedItems"], c.kinds.size()) << c.scope;
    const Json summary = run_oracle({path_text(oracle("backup_archive_check.py")), "backup", path_text(path)});
    std::vector<std::string> kinds;
    for (const auto& item : summary["items"]) kinds.push_back(item["item_kind"]);
    EXPECT_EQ(kinds, c.kinds) << c.scope;
    EXPECT_EQ(summary["manifest"]["scope"], c.scope);
  }
}

TEST(PlainBackup, CraftedArchivesAreRefusedBeforeAnythingIsWritten) {
  BackupWorld source;
  source.fill_one_of_each();
  const auto path = source.folder() / "good.marloventbackup";
  export_all(source, path);
  const auto variants = source.folder() / "variants";
  // The script derives damaged copies from the good archive and returns the names of those that
  // must be refused. A new variant in that list is tested here without a change to this loop.
  const Json made = run_oracle({path_text(oracle("backup_variants.py")), path_text(path), path_text(variants)});
  // Keeps the loop below from passing because the script made few variants or none.
  ASSERT_GE(made["refused"].size(), 10u);

  BackupWorld target;
  // Importing the unchanged archive first shows that it is valid, so a variant's refusal comes
  // from what the script changed. It also fills the history that the variants could damage.
  ASSERT_TRUE(target.ok("import_history_backup", {{"filePath", path_text(path)}}).is_object());
  // Unpinned once imported; a forged item must not pin it.
  ASSERT_EQ(target.count("SELECT COUNT(*) FROM clipboard_items WHERE pinned_at IS NOT NULL"), 0);
  const auto rows = target.count("SELECT COUNT(*) FROM clipboard_items");
  for (const auto& name : made["refused"]) {
    const auto variant = variants / (name.get<std::string>() + ".marloventbackup");
    // An entry over its cap may be a backup of ours, only too large: told so.
    const bool over_cap = name.get<std::string>().ends_with("-over-cap");
    EXPECT_EQ(target.refused("import_history_backup", {{"filePath", path_text(variant)}}),
              over_cap ? kTooLarge : kUnsupported)
        << name;
    // Counted after each variant instead of once at the end, so that a failure names the archive
    // that wrote something.
    EXPECT_EQ(target.count("SELECT COUNT(*) FROM clipboard_items"), rows) << name;
  }

  // This archive is accepted as a whole and just the one item fails. A failed item must not be
  // taken for a repeat of a stored one, because a repeat hands over its pin.
  const Json forged =
      target.ok("import_history_backup", {{"filePath", path_text(variants / "forged-hash.marloventbackup")}});
  EXPECT_EQ(forged["failedItems"], 1);
  EXPECT_EQ(target.count("SELECT COUNT(*) FROM clipboard_items WHERE pinned_at IS NOT NULL"), 0);
}

TEST(PlainBackup, FilesThatAreNoBackupAnswerTheirMessages) {
  BackupWorld world;
  // The name has the right extension, so the refusal has to come from the contents.
  const auto text_file = world.folder() / "notes.marloventbackup";
  {
    std::ofstream out(text_file);
    out << "not a zip archive at all";
  }
  EXPECT_EQ(world.refused("import_history_backup", {{"filePath", path_text(text_file)}}), kUnsupported);
  // A file that cannot be read gets another message than one that was read and is no backup.
  EXPECT_EQ(world.refused("import_history_backup", {{"filePath", path_text(world.folder() / "missing.zip")}}),
            "バックアップを読み込めませんでした");
}

TEST(BackupExtension, TheRuleReplacesOrAppendsAndKeepsAnyCaseOfItsOwnWord) {
  // Just the last extension is replaced: "/d/a.b.c" becomes "/d/a.b.zip". A leading dot does not
  // start an extension, so ".hidden" gets one appended, while the bare dot of "ends." is replaced.
  // "export.ZIP" keeps its spelling, and a path without a file name comes back unchanged.
  struct Case {
    const char* path;
    const char* extension;
    const char* expected;
  } cases[] = {
      {"/d/backup.zip", "marloventbackup", "/d/backup.marloventbackup"},
      {"/d/history", "marloventbackup", "/d/history.marloventbackup"},
      {"/d/h.MarloventBackup", "marloventbackup", "/d/h.MarloventBackup"},
      {"/d/.hidden", "marloventbackup", "/d/.hidden.marloventbackup"},
      {"/d/ends.", "marloventbackup", "/d/ends.marloventbackup"},
      {"/d/a.b.c", "zip", "/d/a.b.zip"},
      {"/d/export.csv", "zip", "/d/export.zip"},
      {"/d/export.ZIP", "zip", "/d/export.ZIP"},
      {"/", "zip", "/"},
      {"/d/..", "zip", "/d/.."},
      {"/d/", "zip", "/d/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_extension_rule(c.path, c.extension).string(), c.expected) << c.path;
  }
}

TEST(PlainBackup, APathWithoutAFileNameIsTheDestinationMessage) {
  BackupWorld world;
  // The extension rule returns "/" as it is, so the export has to notice the missing name. Each
  // command answers in its own words.
  EXPECT_EQ(world.refused("export_history_backup", {{"scope", "all"}, {"filePath", "/"}}),
            "バックアップの保存先を確認してください");
  EXPECT_EQ(world.refused("export_history_portable", {{"scope", "all"}, {"filePath", "/"}}),
            "汎用エクスポートの保存先を確認してください");
}

// Texts stored straight into the history, copied in 2025 (before the
// items of fill_one_of_each), every seventh pinned.
void add_texts(BackupWorld& world, int texts) {
  auto guard = world.repository().lock();
  // gtest's ASSERT macros need a function that returns void, and a failure leaves this helper but
  // not the test that called it. Such a test goes on and fails later on its counts.
  ASSERT_TRUE(guard.has_value());
  storage::Connection& db = **guard;
  auto transaction = storage::Transaction::begin(db);
  auto insert = db.prepare(
      "INSERT INTO clipboard_items (content, content_hash, item_kind, created_at, last_copied_at, pinned_at) "
      "VALUES (?1, ?2, 'text', ?3, ?3, ?4)");
  ASSERT_TRUE(transaction.has_value() && insert.has_value());
  for (int i = 0; i < texts; ++i) {
    // Quotes, a line break and Japanese text need escaping or several bytes per character in JSON.
    // The run of 0 to 96 letters varies the item length (index 100 gives 3), so that the pieces
    // end at different places within an item.
    const std::string text = fmt::format("note {} \"quoted\" {}\n{}", i, std::string(i % 97, 'w'), "日本語");
    // Index 3661 becomes 01:01:01. The times rise by a second, so that ordering by creation time
    // reproduces the insertion order.
    const std::string at = fmt::format("2025-06-01T{:02}:{:02}:{:02}.000Z", i / 3600, i / 60 % 60, i % 60);
    // Of 6000 texts, the indexes 0, 7, 14 up to 5999 are pinned, 858 in total. The others are
    // stored with NULL.
    const std::optional<std::string> pinned =
        i % 7 == 0 ? std::optional<std::string>("2025-07-01T00:00:00.000Z") : std::nullopt;
    insert->reset();
    ASSERT_TRUE(insert->bind_all(text, history::content_hash_hex(text), at, pinned).has_value());
    ASSERT_TRUE(insert->run().has_value());
  }
  ASSERT_TRUE(transaction->commit().has_value());
}

// In SQLite a NULL operand makes a whole || chain NULL, so the one column that may be empty goes
// through IFNULL. The id breaks ties but is not in the output, because two histories may number
// the same items differently.
const std::string kRows =
    "SELECT item_kind || '|' || content || '|' || content_hash || '|' || created_at || '|' || last_copied_at || "
    "'|' || IFNULL(pinned_at, '-') FROM clipboard_items ORDER BY created_at, id";

// A history larger than the pieces an import reads items.json in, plain and
// sealed, comes back row for row, with its children, pins and image file.
TEST(PlainBackup, ALargeHistoryOfEveryKindComesBackRowForRowPlainAndSealed) {
  BackupWorld source;
  ASSERT_TRUE(settings::store_history_retention_limit(source.settings(), "unlimited").has_value());
  source.fill_one_of_each();
  add_texts(source, 6000);
  // As in the smaller round trip, this relies on the image without a file having the latest
  // creation time. The added texts are older than the items of fill_one_of_each, so they do not
  // change that.
  auto expected = source.texts(kRows);
  expected.pop_back();  // the image without its file stays behind
  for (const bool sealed : {false, true}) {
    SCOPED_TRACE(sealed ? "sealed" : "plain");
    const auto path = source.folder() / (sealed ? "large-sealed.marloventbackup" : "large.marloventbackup");
    Json args = {{"scope", "all"}, {"filePath", path_text(path)}};
    if (sealed) args["password"] = "large secret";
    const Json exported = source.ok(sealed ? "export_encrypted_history_backup" : "export_history_backup", args);
    // The archive has to exceed 2 MiB (2 << 20 bytes). If shorter texts brought it below that, the
    // test could pass without reading the list in several pieces.
    ASSERT_GT(exported["totalBytes"].get<std::uint64_t>(), std::uint64_t{2} << 20);
    // A new target for each pass, since the second import into the same history would find nothing
    // but duplicates.
    BackupWorld target;
    ASSERT_TRUE(settings::store_history_retention_limit(target.settings(), "unlimited").has_value());
    Json import = {{"filePath", path_text(path)}};
    if (sealed) import["password"] = "large secret";
    const Json imported = target.ok("import_history_backup", import);
    EXPECT_EQ(imported["importedItems"], 6004);
    EXPECT_EQ(imported["failedItems"], 0);
    EXPECT_EQ(target.texts(kRows), expected);
    EXPECT_EQ(target.count("SELECT COUNT(*) FROM clipboard_file_items"), 2);
    EXPECT_EQ(target.count("SELECT COUNT(*) FROM clipboard_rich_text_items"), 1);
    EXPECT_EQ(
        target.count("SELECT COUNT(*) FROM clipboard_search_fts WHERE clipboard_search_fts MATCH '\"note 5999\"'"), 1);
    const auto image = target.texts("SELECT image_file_name FROM clipboard_items WHERE item_kind = 'image'");
    ASSERT_EQ(image.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(target.images_dir() / image[0]));
  }
}

// items.json that breaks late, past everything an import would already
// have written had it gone item by item: its text cut short, or a byte of
// it changed after its CRC was written. Plain or sealed, the import is
// refused and the history, its search index and its images folder are as
// they were.
TEST(PlainBackup, AnItemListLargerThanItsCapIsRefusedAsTooLarge) {
  // The archive stays small and merely declares a huge items.json. The refusal therefore has to
  // come from the declared size, not from having read that much.
  BackupWorld source;
  source.fill_one_of_each();
  const auto path = source.folder() / "history.marloventbackup";
  export_all(source, path);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The local and the central header of "items.json" both declare 2 GiB,
  // as an archive that really holds one does; nothing else changes.
  const auto declare = [&](std::string_view signature, std::size_t name_at, std::size_t size_at) {
    int patched = 0;
    // The signature bytes can also occur by chance inside an entry's data, so a hit counts only if
    // the expected name stands at its place after the header.
    for (std::size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 1)) {
      if (bytes.compare(at + name_at, 10, "items.json") != 0) continue;
      const std::uint32_t two_gib = 0x80000000u;
      // ZIP stores numbers with the lowest byte first, so 0x80000000 is written as 00 00 00 80.
      for (int i = 0; i < 4; ++i) bytes[at + size_at + i] = static_cast<char>((two_gib >> (8 * i)) & 0xFF);
      ++patched;
    }
    return patched;
  };
  // In a local header the name follows 30 fixed bytes and the uncompressed size is at offset 22.
  // In the central directory these are 46 and 24. Exactly one patch in each shows that the right
  // header was found.
  ASSERT_EQ(declare(std::string_view("PK\x03\x04", 4), 30, 22), 1);
  ASSERT_EQ(declare(std::string_view("PK\x01\x02", 4), 46, 24), 1);
  const auto large = source.folder() / "large.marloventbackup";
  // The temporary stream is closed at the end of the statement, so the bytes are on disk before
  // the import opens the file.
  std::ofstream(large, std::ios::binary) << bytes;

  BackupWorld target;
  EXPECT_EQ(target.refused("import_history_backup", {{"filePath", path_text(large)}}), kTooLarge);
  EXPECT_EQ(target.count("SELECT COUNT(*) FROM clipboard_items"), 0);
}

// Unlike an item outside the scope, which keeps what went in before it, a broken list must leave
// no trace. The damage lies at the end of three batches, so that an import storing while it reads
// would be caught with rows already written.
TEST(PlainBackup, AnItemListThatBreaksLateLeavesTheHistoryAsItWas) {
  HistoryBackupManifest manifest;
  manifest.app = "Marlovent";
  manifest.format_version = 2;
  manifest.exported_at = "2026-01-01T00:00:00.000Z";
  manifest.scope = HistoryBackupScope::all;
  std::vector<HistoryBackupItem> items;
  for (int i = 0; i < static_cast<int>(IMPORT_BATCH_ITEMS) * 3; ++i) {
    HistoryBackupItem item;
    item.content = fmt::format("late break {}", i);
    item.content_hash = history::content_hash_hex(item.content);
    item.created_at = item.last_copied_at = fmt::format("2025-12-01T00:{:02}:{:02}.000Z", i / 60 % 60, i % 60);
    items.push_back(std::move(item));
  }
  manifest.item_count = manifest.text_count = items.size();
  const std::string text = write_items_json(items).value();
  // The CRC is computed over whatever text is passed in. A shortened list thus gets a matching CRC
  // and fails as JSON, while the manifest keeps the counts of the full list.
  const auto archive_of = [&](std::string items_json) {
    auto entries = backup_archive_text_entries(manifest, TextChunks{std::move(items_json)}, {}, std::nullopt);
    return write_zip_bytes(entries.value()).value();
  };
  std::string changed = archive_of(text);
  // The entry's text can be found as it is in the archive's bytes, so one letter can be replaced
  // there without changing a length or an offset.
  const std::size_t last = changed.rfind(fmt::format("late break {}", items.size() - 1));
  ASSERT_NE(last, std::string::npos);
  changed[last] = 'L';  // the text still reads; its CRC no longer matches
  // encrypted_backup_file_bytes takes the salt and the nonce from its caller. Constant fillers of
  // the required lengths make the sealed test files the same on each run.
  const std::string salt(ENCRYPTED_BACKUP_SALT_BYTES, 's');
  const std::string nonce(ENCRYPTED_BACKUP_NONCE_BYTES, 'n');
  struct Case {
    const char* name;
    std::string archive;
    const char* message;
  };
  // The first case loses its last 40 bytes, and with them the end of the JSON array. The two cases
  // have different messages, and sealing must not change which one is given.
  const Case cases[] = {
      {"cut short", archive_of(text.substr(0, text.size() - 40)), kUnsupported},
      {"changed after its CRC", changed, "バックアップを読み込めませんでした"},
  };
  BackupWorld target;
  ASSERT_TRUE(settings::store_history_retention_limit(target.settings(), "unlimited").has_value());
  // The target starts with items, index entries and image files, so that a refusal which cleared
  // or altered them would be seen too.
  target.fill_one_of_each();
  const auto rows = target.texts(kRows);
  const auto searchable = target.count("SELECT COUNT(*) FROM clipboard_search_fts");
  const auto image_files = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(target.images_dir())) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order, so the names are sorted before two listings are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto images = image_files();
  for (const auto& c : cases) {
    for (const bool sealed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (sealed ? ", sealed" : ", plain"));
      const auto path = target.folder() / "broken.marloventbackup";
      // The same file is written again for each case, so it is truncated first; a longer earlier
      // archive would otherwise leave its tail behind.
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          << (sealed ? encrypted_backup_file_bytes(c.archive, "pw", salt, nonce).value() : c.archive);
      Json args = {{"filePath", path_text(path)}};
      if (sealed) args["password"] = "pw";
      EXPECT_EQ(target.refused("import_history_backup", args), c.message);
      EXPECT_EQ(target.texts(kRows), rows);
      EXPECT_EQ(target.count("SELECT COUNT(*) FROM clipboard_search_fts"), searchable);
      EXPECT_EQ(image_files(), images);
    }
  }
  EXPECT_EQ(target.texts("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

}  // namespace
}  // namespace marlovent::backup
