// The settings record a backup carries: written and read back, read
// leniently, and restored through the import with its warnings.
#include <gtest/gtest.h>

#include "backup/backup_manifest.h"
#include "backup/backup_zip.h"
#include "backup/settings_backup.h"
#include "settings/load_settings.h"
#include "settings/number_settings.h"
#include "settings/shortcut_settings.h"
#include "support/backup_world.h"

namespace marlovent::backup {
namespace {

using core::Json;
using test_support::BackupWorld;

constexpr const char* kAbsent = "このバックアップには設定情報が含まれていません。履歴のみ復元しました。";
constexpr const char* kUnreadable = "設定情報を読み込めませんでした。履歴のみ復元しました。";

// An empty backup whose settings.json holds `settings` (none: no entry).
std::filesystem::path backup_with_settings(BackupWorld& world, const std::string& name,
                                           const std::optional<std::string>& settings) {
  // Fixed at 2026-01-01T00:00:00Z, so the manifest does not depend on the time of the run.
  core::VirtualClock clock(1'767'225'600'000);
  const auto manifest = build_history_backup_manifest(HistoryBackupScope::all, std::nullopt, std::nullopt,
                                                      std::nullopt, {}, clock);
  std::vector<ArchiveEntry> entries = {{"manifest.json", write_manifest_json(manifest).value()},
                                       {"items.json", "[]"}};
  // No value leaves the entry out, while an empty text would still add an empty settings.json. The
  // import reports the two differently.
  if (settings) entries.push_back({"settings.json", *settings});
  const auto path = world.folder() / (name + ".marloventbackup");
  // EXPECT and not ASSERT, because a function that returns a value cannot use the ASSERT macros.
  EXPECT_TRUE(write_zip_file(path, entries, ExistingDestination::Replace).has_value());
  return path;
}

// Wraps a settings body in a valid record of format 1, so that a test varies only the body.
Json record_with(const Json& body) {
  return {{"formatVersion", 1}, {"exportedAt", "2026-01-01T00:00:00.000Z"}, {"settings", body}};
}

// Expects the command itself to succeed. Trouble with the settings does not fail an import; it
// comes back as warnings in the result.
Json import(BackupWorld& world, const std::filesystem::path& path) {
  return world.ok("import_history_backup", {{"filePath", path.string()}});
}

TEST(SettingsBackupRecord, ARecordWrittenAndReadBackGivesTheSameValues) {
  MarloventSettingsBackup record;
  record.exported_at = "2026-01-01T00:00:00.000Z";
  record.settings.launch_shortcut = "Ctrl+Alt+V";
  record.settings.history_retention_limit = "unlimited";
  record.settings.window_size = settings::WindowSizeSetting{800, 600};
  record.settings.file_history_enabled = true;
  const auto text = pretty_backup_json(to_json_value(record));
  ASSERT_TRUE(text.has_value());
  // A parse that fails gives no value and so compares unequal to the record, which makes this one
  // check cover both success and equality.
  EXPECT_EQ(parse_settings_backup(*text), record);
  // The second round uses untouched settings: values that are not set must come back as not set,
  // not as empty texts or zeros.
  record.settings = {};
  EXPECT_EQ(parse_settings_backup(pretty_backup_json(to_json_value(record)).value()), record);
}

// One bad value does not spoil the record. Numbers out of range move to the nearest bound (width
// 100 to 360, height 5000 to 1400, x -200000 to -100000), and " +12 " is read as 12. Flags accept
// true or false in any case, and 1 or 0 as number or text; something else, such as "yes" or 2,
// gives the default of that key. A blank shortcut means none, and unknown keys are ignored.
TEST(SettingsBackupRecord, BodyValuesAreReadLenientlyAndClamped) {
  const Json body = {{"windowSize", {{"width", 100}, {"height", 5000}}},
                     {"windowPosition", {{"x", -200000}, {"y", " +12 "}}},
                     {"privacyProtectionEnabled", "FALSE"},
                     {"fileHistoryEnabled", 1},
                     {"richTextHistoryEnabled", "0"},
                     {"autoStartEnabled", "yes"},
                     {"updateCheckOnStartupEnabled", 2},
                     {"launchShortcut", "   "},
                     {"openPositionMode", "CURSOR"},
                     {"historyRetentionLimit", 250},
                     {"unknown", {1, 2}}};
  const auto record = parse_settings_backup(record_with(body).dump());
  ASSERT_TRUE(record.has_value());
  const auto& read = record->settings;
  EXPECT_EQ(read.window_size, (settings::WindowSizeSetting{360, 1400}));
  EXPECT_EQ(read.window_position, (settings::WindowPositionSetting{-100000, 12}));
  EXPECT_FALSE(read.privacy_protection_enabled);
  EXPECT_TRUE(read.file_history_enabled);
  EXPECT_FALSE(read.rich_text_history_enabled);
  EXPECT_FALSE(read.auto_start_enabled);
  EXPECT_FALSE(read.update_check_on_startup_enabled);
  EXPECT_FALSE(read.launch_shortcut.has_value());
  // The parser keeps this word as it stands. It is the restore that turns it into an accepted
  // value, as the import test below shows.
  EXPECT_EQ(read.open_position_mode, "CURSOR");
  EXPECT_EQ(read.history_retention_limit, "1000");  // not a text: the default

  // Reads back only the window size, to show which sizes are dropped instead of clamped.
  const auto sized = [](const Json& size) {
    return parse_settings_backup(record_with({{"windowSize", size}}).dump()).value().settings.window_size;
  };
  EXPECT_EQ(sized({{"width", "800"}, {"height", "600"}}), (settings::WindowSizeSetting{800, 600}));
  // A size needs both sides as whole numbers. If one is missing, has a fraction, has no digits or
  // is 2^32, the whole size is left unset; the good side is not kept alone.
  EXPECT_FALSE(sized({{"width", 800}}).has_value());
  EXPECT_FALSE(sized({{"width", 800.5}, {"height", 600}}).has_value());
  EXPECT_FALSE(sized({{"width", "-"}, {"height", 600}}).has_value());
  EXPECT_FALSE(sized({{"width", 4294967296}, {"height", 600}}).has_value());
  // The same "yes" that left autostart off leaves privacy protection on, because each flag falls
  // back to its own default.
  EXPECT_EQ(parse_settings_backup(record_with({{"privacyProtectionEnabled", "yes"}}).dump())
                ->settings.privacy_protection_enabled,
            true);
}

// Leniency ends at the outer structure. Each text breaks one rule: a version given as text,
// characters after the end, a key given twice (at the top or inside the settings), settings that
// are null, a negative version, a missing version, or no JSON at all.
TEST(SettingsBackupRecord, AnUnreadableDocumentIsNoRecord) {
  for (const char* text : {
           R"({"formatVersion": "1", "exportedAt": "", "settings": {}})",
           R"({"formatVersion": 1, "exportedAt": "", "settings": {}} x)",
           R"({"formatVersion": 1, "formatVersion": 1, "exportedAt": "", "settings": {}})",
           R"({"formatVersion": 1, "exportedAt": "", "settings": {"fileHistoryEnabled": true, "fileHistoryEnabled": false}})",
           R"({"formatVersion": 1, "exportedAt": "", "settings": null})",
           R"({"formatVersion": -1, "exportedAt": "", "settings": {}})",
           R"({"exportedAt": "", "settings": {}})",
           "not json",
       }) {
    EXPECT_FALSE(parse_settings_backup(text).has_value()) << text;
  }
  // White space around the document is allowed, and an unknown version such as 7 still parses.
  // Whether the version is supported is decided later, in the import.
  EXPECT_TRUE(parse_settings_backup(" \n{\"formatVersion\": 7, \"exportedAt\": \"x\", \"settings\": {}}\n ").has_value());
}

// Values pass through two stages, the lenient parse and then the setters, so what ends up stored
// can differ from the record: "CURSOR" becomes "last", "250" becomes "1000", and the shortcut
// loses its outer spaces.
TEST(SettingsRestore, TheImportRestoresTheRecordThroughTheSetters) {
  BackupWorld world;
  const Json body = {{"launchShortcut", "  Ctrl+Alt+B  "},
                     {"openPositionMode", "CURSOR"},
                     {"historyRetentionLimit", "250"},
                     {"privacyProtectionEnabled", false},
                     {"autoStartEnabled", true},
                     {"fileHistoryEnabled", true},
                     {"windowSize", {{"width", 100}, {"height", 5000}}},
                     {"windowPosition", {{"x", -200000}, {"y", 40}}}};
  const Json result = import(world, backup_with_settings(world, "s", record_with(body).dump()));
  EXPECT_EQ(result["restoredSettings"], true);
  EXPECT_EQ(result["settingsIncluded"], true);
  EXPECT_EQ(result["settingsWarnings"], Json::array());
  const Json stored = world.ok("get_settings", Json::object());
  EXPECT_EQ(stored["openPositionMode"], "last");
  EXPECT_EQ(stored["historyRetentionLimit"], "1000");
  EXPECT_EQ(stored["privacyProtectionEnabled"], false);
  EXPECT_EQ(stored["fileHistoryEnabled"], true);
  EXPECT_EQ(stored["autoStartEnabled"], true);
  EXPECT_EQ(stored["launchShortcut"], "Ctrl+Alt+B");
  EXPECT_EQ(world.ok("get_window_size_setting", Json::object()), Json({{"width", 360}, {"height", 1400}}));
  EXPECT_EQ(settings::load_window_position(world.settings()).value(), (settings::WindowPositionSetting{-100000, 40}));
  // Restoring a shortcut must both store it and register it with the desktop, and autostart must
  // likewise create its entry. A stored value alone would have no effect.
  EXPECT_EQ(world.desktop().shortcuts().registered(), std::vector<std::string>{"Ctrl+Alt+B"});
  EXPECT_TRUE(world.desktop().autostart().value().has_value());

  // A backup without a shortcut leaves none registered or stored.
  import(world, backup_with_settings(world, "none", record_with({{"autoStartEnabled", false}}).dump()));
  EXPECT_TRUE(world.desktop().shortcuts().registered().empty());
  EXPECT_FALSE(settings::load_launch_shortcut(world.settings()).value().has_value());
  // The earlier import created the autostart entry, so this shows that a record with false removes
  // it again.
  EXPECT_FALSE(world.desktop().autostart().value().has_value());
}

// The stored and the registered shortcut must stay in step. When the new one is refused,
// Ctrl+Alt+K has to remain in both places, or the user would be left with a shortcut that does not
// work.
TEST(SettingsRestore, AShortcutThePlatformRefusesWarnsAndKeepsTheStoredOne) {
  BackupWorld world;
  ASSERT_TRUE(world.ok("save_launch_shortcut", {{"shortcut", "Ctrl+Alt+K"}}).is_object());
  world.desktop().shortcuts().refuse("Ctrl+Alt+B", "held by another program");
  const Json result = import(world, backup_with_settings(world, "s", record_with({{"launchShortcut", "Ctrl+Alt+B"}}).dump()));
  EXPECT_EQ(result["settingsWarnings"],
            Json({"ショートカットは競合のため復元できませんでした。設定画面から再設定してください。"}));
  // One refused value gives a warning, but the settings as a whole still count as restored.
  EXPECT_EQ(result["restoredSettings"], true);
  EXPECT_EQ(settings::load_launch_shortcut(world.settings()).value(), "Ctrl+Alt+K");
  EXPECT_EQ(world.desktop().shortcuts().registered(), std::vector<std::string>{"Ctrl+Alt+K"});
}

TEST(SettingsRestore, AnAutostartEntryThatCannotBeWrittenWarns) {
  BackupWorld world;
  world.desktop().autostart().fail_with(5);
  const Json result =
      import(world, backup_with_settings(world, "s", record_with({{"autoStartEnabled", true}}).dump()));
  EXPECT_EQ(result["settingsWarnings"],
            Json({"自動起動設定は復元できませんでした。設定画面から手動で再設定してください。"}));
  // The setting follows the real state of the desktop: as the entry could not be made, it is not
  // stored as on.
  EXPECT_EQ(world.ok("get_settings", Json::object())["autoStartEnabled"], false);
}

TEST(SettingsRestore, EachSettingsOutcomeBecomesItsWarning) {
  BackupWorld world;
  // Turned on beforehand so that a wrongly applied record would show: the format-2 record asks for
  // false, and the value must still be true after each import.
  ASSERT_TRUE(world.ok("save_file_history_enabled", {{"enabled", true}}).is_object());
  struct Case {
    const char* name;
    std::optional<std::string> settings;
    bool included;
    Json warnings;
  } cases[] = {
      {"absent", std::nullopt, false, Json({kAbsent})},
      {"not-json", "{not json", true, Json({kUnreadable})},
      {"too-large", std::string(262'145, ' '), true, Json({kUnreadable})},
      {"format-2",
       Json{{"formatVersion", 2}, {"exportedAt", ""}, {"settings", {{"fileHistoryEnabled", false}}}}.dump(), true,
       Json({"設定情報の形式に対応していません。履歴のみ復元しました。"})},
  };
  for (const auto& c : cases) {
    const Json result = import(world, backup_with_settings(world, c.name, c.settings));
    // settingsIncluded says whether the backup has a settings.json, not whether it could be read.
    // It is therefore true for the broken, too large and unsupported ones, while restoredSettings
    // is false for all four.
    EXPECT_EQ(result["settingsIncluded"], c.included) << c.name;
    EXPECT_EQ(result["restoredSettings"], false) << c.name;
    EXPECT_EQ(result["settingsWarnings"], c.warnings) << c.name;
    EXPECT_EQ(world.ok("get_settings", Json::object())["fileHistoryEnabled"], true) << c.name;
  }
}

// A repeated warning is dropped and the first one keeps its place: partly, conflict, partly gives
// partly, conflict.
TEST(SettingsRestore, AWarningIsListedOnce) {
  std::vector<std::string> warnings;
  push_unique_warning(warnings, kSettingsPartlyRestoredWarning);
  push_unique_warning(warnings, kShortcutConflictWarning);
  push_unique_warning(warnings, kSettingsPartlyRestoredWarning);
  EXPECT_EQ(warnings, (std::vector<std::string>{std::string(kSettingsPartlyRestoredWarning),
                                                std::string(kShortcutConflictWarning)}));
}

// Two separate worlds are used, so the values found in the target can only have come through the
// backup file. They are all valid and within bounds, so they must arrive unchanged and without a
// warning.
TEST(SettingsRestore, AnExportCarriesTheCurrentSettingsAndAnImportBringsThemBack) {
  BackupWorld source;
  ASSERT_TRUE(source.ok("save_launch_shortcut", {{"shortcut", "Ctrl+Alt+J"}}).is_object());
  ASSERT_TRUE(source.ok("save_history_retention_limit", {{"limit", "500"}}).is_object());
  ASSERT_TRUE(source.ok("save_window_size_setting", {{"width", 900}, {"height", 700}}).is_object());
  const auto path = source.folder() / "s.marloventbackup";
  source.ok("export_history_backup", {{"scope", "all"}, {"filePath", path.string()}});
  BackupWorld target;
  const Json result = import(target, path);
  EXPECT_EQ(result["settingsWarnings"], Json::array());
  const Json stored = target.ok("get_settings", Json::object());
  EXPECT_EQ(stored["launchShortcut"], "Ctrl+Alt+J");
  EXPECT_EQ(stored["historyRetentionLimit"], "500");
  EXPECT_EQ(target.ok("get_window_size_setting", Json::object()), Json({{"width", 900}, {"height", 700}}));
}

}  // namespace
}  // namespace marlovent::backup
