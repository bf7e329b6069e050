// The getters and setters over a real settings table: what hand-written
// stored text reads as, what each setter stores, and how failures surface.
#include <gtest/gtest.h>

#include "core/json.h"
#include "settings/choice_settings.h"
#include "settings/list_settings.h"
#include "settings/load_settings.h"
#include "settings/number_settings.h"
#include "settings/settings_test_support.h"
#include "settings/shortcut_settings.h"
#include "settings/switch_settings.h"

namespace marlovent::settings {
namespace {

using test_support::SettingsStore;
using Kind = storage::SettingsRepositoryError::Kind;

// Looks up one value by JSON pointer, so a case can name a nested member:
// "/inputRescue/excludedApps/9" goes into the group, then its list, then index 9. It returns a
// copy, so the result does not depend on how long the record lives.
core::Json member(const core::Json& record, const std::string& pointer) {
  return record.at(core::Json::json_pointer(pointer));
}

// One stored text and what the record shows for it.
struct StoredCase {
  std::string key;
  // A std::string and not a C string, because one case stores a single NUL byte, which a C string
  // would cut to an empty text.
  std::string stored;
  std::string pointer;
  // Held as JSON so one table can expect strings, numbers, booleans, arrays and null. The JSON
  // type counts too: the retention limit is expected as the string "500", the suggestion count as
  // the number 5.
  core::Json expected;
};

TEST(SettingsStore, StoredTextReadsByEachKeysRule) {
  // Near-alike keys follow different rules, so a change to one reader must not be copied to
  // another. For snippet_suggestion_max_items, "0" becomes 1 and "25" becomes 10 by clamping,
  // while " 7" and "-3" fall back to 5. The idle minutes accept blanks around " 30 ", yet "0" and
  // "500" fall back to 10 instead of being clamped. A shortcut keeps its blanks and may be empty;
  // a refused one reads as null. An empty excluded-apps list stays empty, but an object in its
  // place gives the built-in list.
  const StoredCase cases[] = {
      {"file_history_enabled", " TRUE ", "/fileHistoryEnabled", true},
      {"pin_suggestions_enabled", "yes", "/pinSuggestionsEnabled", true},
      {"snippet_expansion_enabled", "", "/snippetExpansionEnabled", false},
      {"rich_text_history_enabled", "0", "/richTextHistoryEnabled", false},
      {"launch_shortcut", " Ctrl+K ", "/launchShortcut", " Ctrl+K "},
      {"quick_paste_shortcut", "", "/quickPasteShortcut", ""},
      {"launch_shortcut", "Ctrl+Alt+Zebra", "/launchShortcut", "Ctrl+Alt+Zebra"},
      {"launch_shortcut", "Ctrl+Alt+Ctrl+Alt+Q+Q", "/launchShortcut", nullptr},
      {"quick_paste_shortcut", std::string("\0", 1), "/quickPasteShortcut", nullptr},
      {"quick_paste_shortcut", "Ctrl+Alt+\x01V", "/quickPasteShortcut", nullptr},
      {"quick_paste_shortcut", "Ctrl+Shift", "/quickPasteShortcut", nullptr},
      {"app_theme", " Light ", "/appTheme", "light"},
      {"app_theme", "neon", "/appTheme", "standard"},
      {"semantic_search_default_mode", "exact", "/semanticSearchDefaultMode", "smart"},
      {"semantic_search_default_mode", "phrase", "/semanticSearchDefaultMode", "smart"},
      {"semantic_search_default_mode", "Normal", "/semanticSearchDefaultMode", "partial"},
      {"semantic_search_default_mode", "semantic-only", "/semanticSearchDefaultMode", "semantic_only"},
      {"history_retention_limit", "Unlimited", "/historyRetentionLimit", "1000"},
      {"history_retention_limit", " 500 ", "/historyRetentionLimit", "500"},
      {"privacy_sensitive_action", "Mask", "/privacySensitiveAction", "ignore"},
      {"privacy_sensitive_action", " mask ", "/privacySensitiveAction", "mask"},
      {"open_position_mode", " cursor", "/openPositionMode", "last"},
      {"open_position_mode", "Cursor", "/openPositionMode", "last"},
      {"open_position_mode", "center", "/openPositionMode", "center"},
      {"image_preview_large_ratio", "60", "/imagePreviewLargeRatio", "70"},
      {"image_preview_large_ratio", " 90 ", "/imagePreviewLargeRatio", "90"},
      {"image_preview_keyboard_zoom_key", "Shift", "/imagePreviewKeyboardZoomKey", "shift"},
      {"snippet_expansion_prefix", " # ", "/snippetExpansionPrefix", "#"},
      {"snippet_expansion_prefix", "ab", "/snippetExpansionPrefix", ";"},
      {"snippet_suggestion_max_items", "0", "/snippetSuggestionMaxItems", 1},
      {"snippet_suggestion_max_items", "25", "/snippetSuggestionMaxItems", 10},
      {"snippet_suggestion_max_items", " 7", "/snippetSuggestionMaxItems", 5},
      {"snippet_suggestion_max_items", "-3", "/snippetSuggestionMaxItems", 5},
      {"snippet_suggestion_max_items", "99999999999", "/snippetSuggestionMaxItems", 5},
      {"snippet_suggestion_min_chars", "12", "/snippetSuggestionMinChars", 8},
      {"local_ai_unload_after_idle_minutes", " 30 ", "/localAiUnloadAfterIdleMinutes", 30},
      {"local_ai_unload_after_idle_minutes", "0", "/localAiUnloadAfterIdleMinutes", 10},
      {"local_ai_unload_after_idle_minutes", "500", "/localAiUnloadAfterIdleMinutes", 10},
      {"input_rescue_interval_seconds", " 30 ", "/inputRescue/intervalSeconds", 30},
      {"input_rescue_interval_seconds", "1", "/inputRescue/intervalSeconds", 5},
      {"input_rescue_interval_seconds", "61", "/inputRescue/intervalSeconds", 5},
      {"input_rescue_max_storage_mb", "20000", "/inputRescue/maxStorageMb", 500},
      {"input_rescue_screen_ocr_interval_seconds", "29", "/inputRescue/screenOcrIntervalSeconds", 60},
      {"input_rescue_enabled", " FALSE ", "/inputRescue/enabled", false},
      {"input_rescue_enabled", "no", "/inputRescue/enabled", true},
      {"input_rescue_excluded_apps", "[]", "/inputRescue/excludedApps", core::Json::array()},
      {"input_rescue_excluded_apps", "{\"a\":1}", "/inputRescue/excludedApps/9", "dashlane"},
      {"privacy_excluded_source_apps", R"(["C:\\Apps\\Slack.EXE","\"slack\"","slack.exe",""])",
       "/privacyExcludedSourceApps", core::Json::array({"slack"})},
      {"app_clipboard_profiles", R"([{"appKey":"a","appLabel":"A","behavior":"normal","defaultFilter":"all"}])",
       "/appClipboardProfiles", core::Json::array()},
      {"snippet_expansion_trigger_keys", R"(["tab","tab"])", "/snippetExpansionTriggerKeys",
       core::Json::array({"tab"})},
      {"snippet_suggestion_confirm_keys", R"(["space"])", "/snippetSuggestionConfirmKeys",
       core::Json::array({"tab", "enter"})},
  };
  // Each case gets its own store, since several cases share a key and a row left by one would
  // reach the next.
  for (const auto& c : cases) {
    SettingsStore store;
    store.put(c.key, c.stored);
    auto record = load_settings(store.repo());
    // A failed load has no record to dereference, so this ends the whole test; a wrong value below
    // only marks its own case and the loop goes on.
    ASSERT_TRUE(record) << c.key;
    EXPECT_EQ(member(test_support::json_of(*record), c.pointer), c.expected) << c.key << " = '" << c.stored << "'";
  }
}

TEST(SettingsStore, OneStoredSwitchChangesOnlyItsMember) {
  SettingsStore store;
  // The expected record starts from what an empty table gives, so the test holds no list of
  // defaults to keep up to date.
  auto defaults = load_settings(store.repo());
  ASSERT_TRUE(defaults);
  store.put("file_history_enabled", "true");
  auto changed = load_settings(store.repo());
  ASSERT_TRUE(changed);
  AppSettings expected = *defaults;
  expected.file_history_enabled = true;
  // Comparing the whole record also catches a switch that leaks into another member.
  EXPECT_EQ(*changed, expected);
}

// Longer lists are cut and not refused: of app0 to app19 and app20 to app29, the first twenty stay
// in their stored order, so the last one kept is app19.
TEST(SettingsStore, ArrayOf30IncludedAppsReadsTheFirst20) {
  SettingsStore store;
  core::Json apps = core::Json::array();
  for (int i = 0; i < 30; ++i) apps.push_back("app" + std::to_string(i));
  store.put("input_rescue_screen_ocr_included_apps", core::dump_json(apps));
  auto group = load_input_rescue_settings(store.repo());
  ASSERT_TRUE(group);
  ASSERT_EQ(group->screen_ocr_included_apps.size(), 20u);
  EXPECT_EQ(group->screen_ocr_included_apps.back(), "app19");
}

// Setters normalise before writing, so the raw rows are checked and not only the returned values.
// Some setters treat a number out of range differently from the getter: 500 idle minutes is stored
// as the upper bound 120, while a stored "500" reads as 10.
TEST(SettingsStore, SettersStoreTheCanonicalForm) {
  SettingsStore store;
  auto& r = store.repo();
  ASSERT_TRUE(store_snippet_expansion_enabled(r, true));
  EXPECT_EQ(store.raw("snippet_expansion_enabled"), "true");
  ASSERT_TRUE(store_app_theme(r, "neon"));
  EXPECT_EQ(store.raw("app_theme"), "standard");
  ASSERT_TRUE(store_app_theme(r, " DARK "));
  EXPECT_EQ(store.raw("app_theme"), "dark");
  ASSERT_TRUE(store_semantic_search_default_mode(r, "phrase"));
  EXPECT_EQ(store.raw("semantic_search_default_mode"), "smart");
  ASSERT_TRUE(store_history_retention_limit(r, "250"));
  EXPECT_EQ(store.raw("history_retention_limit"), "1000");
  ASSERT_TRUE(store_image_preview_large_ratio(r, "60"));
  EXPECT_EQ(store.raw("image_preview_large_ratio"), "70");
  ASSERT_TRUE(store_snippet_expansion_prefix(r, " ! "));
  EXPECT_EQ(store.raw("snippet_expansion_prefix"), "!");
  // This setter answers with the mode itself. It trims blanks but minds case: " cursor " is stored
  // as "cursor" and "Cursor" becomes "last". The getter does not trim, so a hand-stored " cursor"
  // reads as last.
  ASSERT_EQ(store_open_position_mode(r, " cursor "), OpenPositionMode::Cursor);
  EXPECT_EQ(store.raw("open_position_mode"), "cursor");
  ASSERT_EQ(store_open_position_mode(r, "Cursor"), OpenPositionMode::Last);
  EXPECT_EQ(store.raw("open_position_mode"), "last");
  ASSERT_TRUE(store_snippet_suggestion_min_chars(r, 0));
  EXPECT_EQ(store.raw("snippet_suggestion_min_chars"), "1");
  ASSERT_TRUE(store_local_ai_unload_after_idle_minutes(r, 500));
  EXPECT_EQ(store.raw("local_ai_unload_after_idle_minutes"), "120");
  // The last two arguments are the bounds, so 1 is raised to 2 before it is written. Had "1" been
  // in the row already, the getter would have answered 5.
  ASSERT_TRUE(store_numeric_setting(r, "input_rescue_interval_seconds", 1, 2, 60));
  EXPECT_EQ(store.raw("input_rescue_interval_seconds"), "2");
  ASSERT_TRUE(store_numeric_setting(r, "input_rescue_screen_ocr_interval_seconds", 0, 30, 600));
  EXPECT_EQ(store.raw("input_rescue_screen_ocr_interval_seconds"), "30");
  // An empty list is written as "[]", which the getter reads as no excluded apps, not as a request
  // for the built-in ones.
  ASSERT_TRUE(store_input_rescue_excluded_apps(r, {}));
  EXPECT_EQ(store.raw("input_rescue_excluded_apps"), "[]");
  auto group = store_image_search_auto_ocr_enabled(r, true);
  ASSERT_TRUE(group);
  EXPECT_TRUE(group->auto_ocr_enabled);
}

// The setters and the delete answer with the record after the change, so one result shows both
// that the launch shortcut is gone and that the quick paste shortcut is still there.
TEST(SettingsStore, ShortcutsAreKeptExactlyAndDeletedApart) {
  SettingsStore store;
  auto& r = store.repo();
  auto stored = store_launch_shortcut(r, "CommandOrControl+Alt+Space");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->launch_shortcut, "CommandOrControl+Alt+Space");
  ASSERT_TRUE(store_quick_paste_shortcut(r, "Alt+V"));
  auto deleted = delete_launch_shortcut(r);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->launch_shortcut, std::nullopt);
  EXPECT_EQ(deleted->quick_paste_shortcut, "Alt+V");
  EXPECT_TRUE(delete_launch_shortcut(r));  // nothing stored: still a success
}

// A size needs both halves as whole numbers; one missing or malformed half makes the pair absent,
// not an error. Numbers out of range are clamped instead: 100 x 5000 reads as 360 x 1400.
TEST(SettingsStore, WindowPairsAreReadWholeAndClamped) {
  struct Case {
    // An empty optional leaves the row out of the table, which differs from storing an empty text.
    std::optional<std::string> width, height;
    std::optional<WindowSizeSetting> expected;
  } cases[] = {
      {"100", "5000", WindowSizeSetting{360, 1400}},
      {"+800", "600", WindowSizeSetting{800, 600}},
      {"800px", "600", std::nullopt},
      {"800", std::nullopt, std::nullopt},
      {" 800", "600", std::nullopt},
      {"-2147483648", "2147483647", WindowSizeSetting{360, 1400}},
  };
  for (const auto& c : cases) {
    SettingsStore store;
    if (c.width) store.put("window_width", *c.width);
    if (c.height) store.put("window_height", *c.height);
    auto size = load_window_size(store.repo());
    // This checks only that the load succeeded. The value inside is itself optional, and an absent
    // pair is a success.
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, c.expected) << c.width.value_or("-") << " x " << c.height.value_or("-");
  }
  SettingsStore store;
  store.put("window_x", "-250000");
  store.put("window_y", "40");
  // Positions may be negative, as -1920 below shows, so only extreme values are pulled in: -250000
  // becomes -100000 and 40 stays.
  EXPECT_EQ(*load_window_position(store.repo()), (WindowPositionSetting{-100000, 40}));
  EXPECT_EQ(*store_window_position(store.repo(), -1920, 0), (WindowPositionSetting{-1920, 0}));
  EXPECT_EQ(store.raw("window_x"), "-1920");
  // The setter clamps each half by itself: 2000 drops to the widest 1600 and 300 rises to the
  // lowest height 420.
  EXPECT_EQ(*store_window_size(store.repo(), 2000, 300), (WindowSizeSetting{1600, 420}));
  EXPECT_EQ(*reset_window_size(store.repo()), (WindowSizeSetting{440, 600}));
  EXPECT_EQ(*load_window_size(store.repo()), (WindowSizeSetting{440, 600}));
}

// Width and height are two rows but must change together. With the height refused, the width must
// still be 900 and not 1000, or a later load would pair a new width with an old height.
TEST(SettingsStore, AFailedSecondHalfLeavesTheFirstUnwritten) {
  SettingsStore store;
  store.put("window_width", "900");
  store.put("window_height", "700");
  // Refused only after both rows are in place, because the triggers would also stop put().
  store.refuse_writes_of("window_height");
  auto size = store_window_size(store.repo(), 1000, 800);
  ASSERT_FALSE(size);
  EXPECT_EQ(size.error().kind(), Kind::Database);
  EXPECT_EQ(store.raw("window_width"), "900");
  EXPECT_FALSE(reset_window_size(store.repo()));
  EXPECT_EQ(store.raw("window_width"), "900");

  store.refuse_writes_of("window_y");
  EXPECT_FALSE(store_window_position(store.repo(), 10, 20));
  // No position was stored before, so the row must be absent, not merely different from 10.
  EXPECT_EQ(store.raw("window_x"), std::nullopt);
}

// Every select from the twentieth on is denied, so the count shows where the load ended: one more
// getter after the failure would make it 21.
TEST(SettingsStore, LoadSettingsStopsAtTheFirstFailingGetter) {
  SettingsStore store;
  // Field 20, the large ratio, is the twentieth select of a load.
  store.fail_selects(20);
  auto record = load_settings(store.repo());
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().kind(), Kind::Database);
  EXPECT_EQ(store.selects_seen(), 20);
  // The same store loads again once the fault is lifted, so a failed load leaves nothing behind
  // that blocks the next.
  store.heal();
  EXPECT_TRUE(load_settings(store.repo()));
}

// One failing select in the middle of the group gives an error, never a group part stored and part
// default.
TEST(SettingsStore, TheInputRescueGroupFailsWholeOnItsFirstFailingSelect) {
  SettingsStore store;
  store.fail_selects(3);
  auto group = load_input_rescue_settings(store.repo());
  ASSERT_FALSE(group);
  EXPECT_EQ(store.selects_seen(), 3);
}

TEST(SettingsStore, ASetterWhoseReloadFailsAnswersTheErrorButKeepsTheValue) {
  SettingsStore store;
  // With after_write set the position is not used: selects pass until an insert or delete is
  // compiled, then all are denied. The write goes through and the reload that builds the answer
  // fails.
  store.fail_selects(1, /*after_write=*/true);
  auto record = store_file_history_enabled(store.repo(), true);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().kind(), Kind::Database);
  // Needed before raw(), which reads the row through the same connection.
  store.heal();
  EXPECT_EQ(store.raw("file_history_enabled"), "true");
}

TEST(SettingsStore, AFailedWriteChangesNothing) {
  SettingsStore store;
  store.put("app_theme", "dark");
  store.refuse_writes_of("app_theme");
  // "light" is a valid theme, so the error can only come from the refused write.
  auto record = store_app_theme(store.repo(), "light");
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().kind(), Kind::Database);
  EXPECT_EQ(store.raw("app_theme"), "dark");
}

}  // namespace
}  // namespace marlovent::settings
