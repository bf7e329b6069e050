// The settings commands as a page calls them: decoded arguments, the body's
// normal forms in the answer, and the one failure message.
#include <regex>

#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "platform/sim/sim_desktop.h"
#include "setup/autostart.h"
#include "setup/services.h"
#include "support/call_recorder.h"
#include "support/temp_dir.h"

namespace marlovent::settings {
namespace {

// Runs commands through the real table, dispatcher and services, over a temporary directory and a
// simulated desktop. Tests see what a page would see, and can look past the answer into the store.
class SettingsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = shell::open_app_services(dir_.path(), desktop_.platform());
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs with an
    // empty dispatcher_.
    ASSERT_TRUE(opened) << opened.error();
    services_ = std::move(*opened);
    dispatcher_ = std::make_unique<commands::Dispatcher>(commands::build_command_table(desktop_.platform()),
                                                         services_.registry);
  }

  // Sends one command and returns its answer. The answer has to be there when dispatch_command
  // returns, because nothing here waits for it.
  test_support::Answer call(const std::string& name, core::Json args = core::Json::object()) {
    auto recorded = test_support::make_call(name, std::move(args));
    EXPECT_TRUE(dispatcher_->dispatch_command(std::move(recorded.call))) << name;
    EXPECT_TRUE(recorded.answer->has_value()) << name;
    // The expectation above does not stop the function, so a missing answer becomes a failed one
    // instead of a read from an empty optional.
    return recorded.answer->value_or(test_support::Answer{false, "<no answer>"});
  }

  // For commands that should succeed: reports the command and its error text if not, then parses
  // the answer. Text that does not parse comes back as a null value, so later comparisons still
  // run.
  core::Json ok(const std::string& name, core::Json args = core::Json::object()) {
    const auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
    return core::parse_json(answer.text).value_or(core::Json());
  }

  std::string stored(std::string_view key) {
    auto value = storage::read_setting(*services_.settings, key);
    return value && *value ? **value : "<none>";
  }

  // Members are destroyed in reverse order: the dispatcher before the services, and the directory
  // after everything opened in it.
  test_support::TempDir dir_;
  platform::sim::SimDesktop desktop_;
  shell::AppServices services_;
  std::unique_ptr<commands::Dispatcher> dispatcher_;
};

TEST_F(SettingsCommands, KeyListsComeBackInTheirNormalForms) {
  // The repeated tab is dropped and the order stays as sent. The store then holds the same normal
  // form as the answer.
  auto record = ok("save_snippet_expansion_trigger_keys", {{"keys", {"tab", "tab", "space"}}});
  EXPECT_EQ(record["snippetExpansionTriggerKeys"], core::Json::array({"tab", "space"}));
  EXPECT_EQ(stored("snippet_expansion_trigger_keys"), R"(["tab","space"])");
  record = ok("save_snippet_suggestion_confirm_keys", {{"keys", {"space"}}});
  EXPECT_EQ(record["snippetSuggestionConfirmKeys"], core::Json::array({"tab", "enter"}));
  EXPECT_EQ(stored("snippet_suggestion_confirm_keys"), R"(["tab","enter"])");
  // An empty list is accepted and stands for the default keys; it does not switch the triggers
  // off.
  record = ok("save_snippet_expansion_trigger_keys", {{"keys", core::Json::array()}});
  EXPECT_EQ(record["snippetExpansionTriggerKeys"], core::Json::array({"space", "enter", "tab"}));
  // The wrong case is refused while the arguments are decoded, so the command body does not run
  // and the message names the argument and the command.
  const auto refused = call("save_snippet_suggestion_confirm_keys", {{"keys", {"Tab"}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.starts_with("invalid args `keys` for command `save_snippet_suggestion_confirm_keys`: "));
}

TEST_F(SettingsCommands, OneOverrideForChromeStoresTheBuiltInListWithItFirst) {
  // The override is sent in array form: key, label, enabled. "Chrome.exe" becomes chrome, and the
  // empty label is filled from that key.
  const auto record = ok("save_snippet_expansion_app_overrides",
                         {{"overrides", core::Json::array({core::Json::array({"Chrome.exe", "", false})})}});
  const auto& overrides = record["snippetExpansionAppOverrides"];
  ASSERT_EQ(overrides.size(), 36u);
  EXPECT_EQ(overrides[0], (core::Json{{"appKey", "chrome"}, {"appLabel", "chrome"}, {"enabled", false}}));
  EXPECT_EQ(overrides[1]["appKey"], "msedge");
  const auto stored_list = core::parse_json(stored("snippet_expansion_app_overrides"));
  ASSERT_TRUE(stored_list);
  // The store receives the full list of 36, not just the one override sent.
  EXPECT_EQ(*stored_list, overrides);
  // This record lacks enabled, and a missing member refuses the call instead of taking a default.
  EXPECT_FALSE(call("save_snippet_expansion_app_overrides",
                    {{"overrides", core::Json::array({{{"appKey", "x"}, {"appLabel", "X"}}})}})
                   .ok);
}

TEST_F(SettingsCommands, ProfilesAreRefusedWholeForAnInexactWord) {
  const core::Json good = {{"appKey", "Slack.exe"}, {"appLabel", "Slack"}, {"behavior", "private"},
                           {"prioritize", true},    {"defaultFilter", "text"}};
  // Differs from the accepted profile in the case of one word, so the refusal can have no other
  // cause.
  core::Json bad = good;
  bad["behavior"] = "Private";
  // The good profile stands first in the list and is still not stored, as the next line shows:
  // decoding the whole list comes before any write.
  EXPECT_FALSE(call("save_app_clipboard_profiles", {{"profiles", {good, bad}}}).ok);
  EXPECT_EQ(stored("app_clipboard_profiles"), "<none>");
  const auto record = ok("save_app_clipboard_profiles", {{"profiles", {good}}});
  EXPECT_EQ(record["appClipboardProfiles"][0]["appKey"], "slack");
  // The argument left the board out, and the answer names it with an explicit null.
  EXPECT_EQ(record["appClipboardProfiles"][0]["collectionBoardId"], nullptr);
  // For profiles an empty list is a real value. It replaces the stored one, where an empty key
  // list would turn into defaults.
  EXPECT_EQ(ok("save_app_clipboard_profiles", {{"profiles", core::Json::array()}})["appClipboardProfiles"],
            core::Json::array());
}

// A value of the right JSON type is accepted, then mapped or clamped by the command body. A value
// of the wrong type is refused before that.
TEST_F(SettingsCommands, TextsAndNumbersAreMappedByTheBodyNotRefused) {
  EXPECT_EQ(ok("save_app_theme", {{"theme", ""}})["appTheme"], "standard");
  EXPECT_FALSE(call("save_app_theme", {{"theme", 1}}).ok);
  // The limit travels as text, since it can also be "unlimited"; the number 500 is therefore the
  // wrong type.
  EXPECT_FALSE(call("save_history_retention_limit", {{"limit", 500}}).ok);
  EXPECT_EQ(ok("save_history_retention_limit", {{"limit", "500"}})["historyRetentionLimit"], "500");
  // This mode is matched exactly, so the capital letter alone makes it fall back to "last".
  EXPECT_EQ(ok("save_open_position_mode", {{"mode", "Cursor"}})["openPositionMode"], "last");
  // "exact" parses as a search mode, but is narrowed to "smart" because it may not be a default.
  EXPECT_EQ(ok("save_semantic_search_default_mode", {{"mode", "exact"}})["semanticSearchDefaultMode"], "smart");
  // Arguments are clamped to the nearer bound, 0 to 2 and the largest 32-bit value to 60. The
  // reader of stored text, parse_u32_in_range, gives the default for the same numbers.
  EXPECT_EQ(ok("save_input_rescue_interval_seconds", {{"seconds", 0}})["inputRescue"]["intervalSeconds"], 2);
  EXPECT_EQ(ok("save_input_rescue_interval_seconds", {{"seconds", 4294967295u}})["inputRescue"]["intervalSeconds"],
            60);
  EXPECT_FALSE(call("save_input_rescue_interval_seconds", {{"seconds", -1}}).ok);
  // 5.0 is a whole number but a floating-point value in JSON, and the argument must be an integer.
  EXPECT_FALSE(call("save_input_rescue_interval_seconds", {{"seconds", 5.0}}).ok);
  EXPECT_EQ(ok("save_snippet_suggestion_max_items", {{"items", 11}})["snippetSuggestionMaxItems"], 10);
  // This command answers with the image search record instead of the full settings. Comparing the
  // whole object also catches a member that was added or lost.
  EXPECT_EQ(ok("save_image_search_auto_ocr_enabled", {{"enabled", true}}),
            (core::Json{{"imageTextSearchEnabled", true},
                        {"autoOcrEnabled", true},
                        {"excludePrivateApps", true},
                        {"ocrSearchEnabled", true},
                        {"aiDescriptionManualOnly", true}}));
  // Answers a bare word, here the default, since no language has been stored.
  EXPECT_EQ(ok("get_display_language"), "system");
}

TEST_F(SettingsCommands, WindowCommandsAnswerTheStoredPair) {
  // Null means that no size has been stored yet, which a page can tell apart from a stored
  // default.
  EXPECT_EQ(ok("get_window_size_setting"), nullptr);
  // Both sides are raised to their minimum, 360 by 420, and the answer is the pair as stored.
  EXPECT_EQ(ok("save_window_size_setting", {{"width", 100}, {"height", 100}}),
            (core::Json{{"width", 360}, {"height", 420}}));
  EXPECT_FALSE(call("save_window_size_setting", {{"width", 100.0}, {"height", 100}}).ok);
  // One more than a signed 32-bit integer holds. It does not fit the argument's type, so it is
  // refused and not clamped.
  EXPECT_FALSE(call("save_window_size_setting", {{"width", 100}, {"height", 2147483648u}}).ok);
  // Resetting stores the default pair; it does not delete the setting. The next read therefore
  // gives 440 by 600 and not null.
  EXPECT_EQ(ok("reset_window_size_setting"), (core::Json{{"width", 440}, {"height", 600}}));
  EXPECT_EQ(ok("get_window_size_setting"), (core::Json{{"width", 440}, {"height", 600}}));
  // Each coordinate is clamped by itself: x stops at -100000, and y keeps its 5.
  EXPECT_EQ(ok("save_window_position_setting", {{"x", -250000}, {"y", 5}}), (core::Json{{"x", -100000}, {"y", 5}}));
  const auto missing = call("save_window_position_setting", {{"x", 1}});
  EXPECT_EQ(missing.text,
            "invalid args `y` for command `save_window_position_setting`: command save_window_position_setting "
            "missing required key y");
}

TEST_F(SettingsCommands, WritesCarryAMillisecondUtcTime) {
  // Fixing the clock makes the stored time predictable: this many milliseconds since 1970 is the
  // start of 2026 in UTC.
  desktop_.clock().set_unix_ms(1'767'225'600'000);
  ok("save_file_history_enabled", {{"enabled", true}});
  // The lock is held while the query runs. The statement is declared after the guard, so it is
  // destroyed before the lock is released.
  auto guard = services_.settings->lock();
  ASSERT_TRUE(guard);
  auto statement = (*guard)->prepare("SELECT updated_at FROM app_settings WHERE key = 'file_history_enabled'");
  ASSERT_TRUE(statement && *statement->step());
  EXPECT_EQ(statement->column_text(0), "2026-01-01T00:00:00.000Z");
  // The three digits of the fraction are written even when zero. A fixed width keeps the text
  // order of these times equal to their order in time.
  EXPECT_TRUE(std::regex_match(statement->column_text(0),
                               std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)")));
}

// Fills the settings with recognizable words, then searches the raw answer for them. What may
// appear instead are flags and counts.
TEST_F(SettingsCommands, SafeDiagnosticsHoldNoShortcutPathOrApplicationText) {
  ASSERT_TRUE(storage::write_setting(*services_.settings, "launch_shortcut", "Ctrl+Alt+Zebra"));
  ok("save_privacy_excluded_source_apps", {{"apps", {"C:\\Secret Tools\\Alphaword.exe", "betaword", "gammaword"}}});
  ok("save_app_clipboard_profiles", {{"profiles", {{{"appKey", "deltaword"},
                                                    {"appLabel", "Epsilon Label"},
                                                    {"behavior", "ignore"},
                                                    {"prioritize", false},
                                                    {"defaultFilter", "all"}}}}});
  ok("save_input_rescue_screen_ocr_included_apps", {{"apps", {"zetaword"}}});
  const auto answer = call("get_safe_diagnostics");
  ASSERT_TRUE(answer.ok) << answer.text;
  // The search covers member names too. "chrome", "Google" and "code" guard against text from the
  // built-in lists. The last literal is two backslashes, which is how JSON writes a single one.
  for (const char* secret : {"Zebra", "Ctrl", "Secret", "Alphaword", "alphaword", "betaword", "gammaword",
                             "deltaword", "Epsilon", "zetaword", "chrome", "Google", "code", "/", "\\\\"}) {
    EXPECT_EQ(answer.text.find(secret), std::string::npos) << secret;
  }
  const auto diagnostics = core::parse_json(answer.text).value();
  const auto& settings = diagnostics["settings"];
  EXPECT_EQ(settings.size(), 43u);
  // Depends on the object keeping the order in which it was written: if sorted,
  // appClipboardProfileCount would stand ahead of this member.
  EXPECT_EQ(settings.begin().key(), "launchShortcutConfigured");
  EXPECT_EQ((--settings.end()).key(), "inputRescueScreenOcrIncludedAppCount");
  EXPECT_EQ(settings["launchShortcutConfigured"], true);
  // No quick paste shortcut was set, so this flag shows that the two shortcuts are reported
  // separately.
  EXPECT_EQ(settings["quickPasteShortcutConfigured"], false);
  EXPECT_EQ(settings["customPrivacyExclusionCount"], 3);
  EXPECT_EQ(settings["appClipboardProfileCount"], 1);
  // No override was saved in this test, so the count is that of the built-in list. The 13 below is
  // a default count in the same way.
  EXPECT_EQ(settings["snippetExpansionAppOverrideCount"], 36);
  EXPECT_EQ(settings["inputRescueExcludedAppCount"], 13);
  EXPECT_EQ(settings["inputRescueScreenOcrIncludedAppCount"], 1);
  EXPECT_EQ(settings["snippetExpansionTriggerKeys"], core::Json::array({"space", "enter", "tab"}));
  EXPECT_EQ(diagnostics["appVersion"], MARLOVENT_VERSION);
  EXPECT_EQ(diagnostics.size(), 5u);
}

TEST_F(SettingsCommands, EveryStoreFailureIsTheOneMessage) {
  // A holder that died with the lock poisons the store for good.
  try {
    // The exception leaves the scope while the guard is alive, so its destructor runs during
    // unwinding; that is what poisons the store. Releasing the guard before the throw would leave
    // the store usable.
    auto guard = services_.settings->lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  for (const char* name : {"get_settings", "get_display_language", "get_image_search_settings",
                           "get_window_size_setting", "get_safe_diagnostics", "reset_window_size_setting"}) {
    const auto answer = call(name);
    EXPECT_FALSE(answer.ok) << name;
    // Reading commands give the same text as saving ones, so the failure's cause does not reach
    // the page.
    EXPECT_EQ(answer.text, "設定を保存できませんでした") << name;
  }
  EXPECT_EQ(call("save_app_theme", {{"theme", "dark"}}).text, "設定を保存できませんでした");
  // Autostart is the exception to the shared message: it has one text for enabling and another for
  // disabling.
  EXPECT_EQ(call("save_auto_start_enabled", {{"enabled", true}}).text, "自動起動を設定できませんでした");
  EXPECT_EQ(call("save_auto_start_enabled", {{"enabled", false}}).text, "自動起動を解除できませんでした");
  // The sign-in entry was not touched by either call, because the stored switch is read first and
  // that read already fails.
  EXPECT_EQ(desktop_.autostart().calls(), 0u);
}

// The page sends just the switch. The path is found by the program itself, which here is the
// test's own executable.
TEST_F(SettingsCommands, AutostartRegistersTheRunningProgram) {
  const auto record = ok("save_auto_start_enabled", {{"enabled", true}});
  EXPECT_EQ(record["autoStartEnabled"], true);
  const auto exe = shell::current_executable_path();
  ASSERT_TRUE(exe);
  // The path is quoted whether or not it holds a space, with the flag after the closing quote.
  EXPECT_EQ(desktop_.autostart().value(), "\"" + exe->string() + "\" --autostart");
  EXPECT_EQ(ok("save_auto_start_enabled", {{"enabled", false}})["autoStartEnabled"], false);
  // Disabling removes the entry altogether and does not leave an empty one behind.
  EXPECT_EQ(desktop_.autostart().value(), std::nullopt);
}

}  // namespace
}  // namespace marlovent::settings
