// The two global shortcuts: what a press does on the sim desktop (records
// the paste target, floats the main window without taking the focus, tells
// the page), and the commands that save and clear them.
#include "platform/accelerator.h"
#include "settings/shortcut_settings.h"
#include "settings/switch_settings.h"
#include "summon/global_shortcuts.h"
#include "summon_fixture.h"

namespace marlovent::summon {
namespace {

// Each test saves a shortcut through the save commands, presses it on the simulated desktop, then
// reads the main window's record and the events pushed to the page. The fixture first puts an
// editor in front and a cursor in place, so that a press has a paste target and a launch point to
// report. Calling pushed() also empties the event list, and the counts taken after later presses
// rely on that. The accelerator test at the end needs no desktop and calls the parser directly.
constexpr const char* kLaunch = "CommandOrControl+Alt+Space";
constexpr const char* kQuick = "Ctrl+Shift+V";

class GlobalShortcutsTest : public testing::SummonFixture {
 protected:
  // Pid 42 links the window to its image path. The payload's label "Gedit" and lower-case key
  // "gedit" come from that path, not from the class name "Notepad".
  GlobalShortcutsTest() {
    editor = sim.windows().add_window({.pid = 42, .class_name = "Notepad", .rect = {0, 0, 800, 600}});
    sim.processes().set_image_path(42, "/usr/bin/Gedit");
    sim.windows().activate(editor);
    // The fractions are deliberate test data: the launch point must reach the page unrounded.
    sim.windows().set_cursor(platform::PointF{300.5, 400.25});
    for (const char* event : {"shortcut-open-history", "shortcut-repeat-select-next", "shortcut-open-quick-paste"}) {
      listen(event);
    }
  }

  SettingsOutcome save_launch(std::string_view text) {
    return save_launch_shortcut(sim.shortcuts(), shell, *services->settings, text);
  }
  SettingsOutcome save_quick(std::string_view text) {
    return save_quick_paste_shortcut(sim.shortcuts(), shell, *services->settings, text);
  }

  platform::Wnd editor;
};

TEST_F(GlobalShortcutsTest, TheLaunchShortcutRecordsTheTargetAndFloatsTheWindowBesideIt) {
  // Saving is also what registers the combination, so it has to come before the press.
  ASSERT_TRUE(save_launch(kLaunch).has_value());
  ASSERT_TRUE(sim.shortcuts().press(kLaunch));

  auto target = registry->try_get<clipboard::PasteTarget>();
  ASSERT_TRUE(target);
  EXPECT_EQ(target->window(), editor);
  EXPECT_TRUE(record().visible);
  EXPECT_FALSE(record().focused);
  // The editor must stay in front after the window appears, or a paste would no longer go to the
  // window just recorded as the target.
  EXPECT_EQ(sim.windows().foreground(), editor);
  EXPECT_EQ(mode(), WindowMode::shortcut_no_activate);
  EXPECT_EQ(traits(), (testing::Traits{true, false, false, true, false, true, true, true}));

  const auto events = pushed();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "shortcut-open-history");
  // The page reads the fields in this order.
  EXPECT_EQ(core::dump_json(events[0].second),
            R"({"pasteTargetLabel":"Gedit","pasteTargetAppKey":"gedit","shortcutKeyRepeatSelectEnabled":true,)"
            R"("launchShortcut":"CommandOrControl+Alt+Space","launchPoint":{"x":300.5,"y":400.25}})");
}

TEST_F(GlobalShortcutsTest, ASecondPressWhileShownSelectsTheNextItemUnlessSwitchedOff) {
  ASSERT_TRUE(save_launch(kLaunch).has_value());
  ASSERT_TRUE(sim.shortcuts().press(kLaunch));
  ASSERT_TRUE(sim.shortcuts().release(kLaunch));  // a release triggers nothing
  // The window is still visible from the first press, and that turns this one into a request for
  // the next item.
  ASSERT_TRUE(sim.shortcuts().press(kLaunch));
  auto events = pushed();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "shortcut-open-history");
  EXPECT_EQ(events[1].first, "shortcut-repeat-select-next");

  // The setting is read at the moment of the press: no new save or registration follows, yet the
  // next press opens the history again and its payload carries false.
  ASSERT_TRUE(settings::store_shortcut_key_repeat_select_enabled(*services->settings, false));
  ASSERT_TRUE(sim.shortcuts().press(kLaunch));
  events = pushed();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "shortcut-open-history");
  EXPECT_FALSE(events[0].second["shortcutKeyRepeatSelectEnabled"].get<bool>());
}

TEST_F(GlobalShortcutsTest, QuickPasteNeverAsksForRepeatSelectAndANullCursorGivesNoPoint) {
  sim.windows().set_cursor(std::nullopt);
  ASSERT_TRUE(save_quick(kQuick).has_value());
  ASSERT_TRUE(sim.shortcuts().press(kQuick));
  // With the launch shortcut a second press on a shown window would select the next item; here it
  // must send the same open event again.
  ASSERT_TRUE(sim.shortcuts().press(kQuick));
  const auto events = pushed();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& [event, payload] : events) {
    EXPECT_EQ(event, "shortcut-open-quick-paste");
    EXPECT_FALSE(payload["shortcutKeyRepeatSelectEnabled"].get<bool>());
    EXPECT_EQ(payload["launchShortcut"], kQuick);
    EXPECT_TRUE(payload["launchPoint"].is_null());
  }
}

TEST_F(GlobalShortcutsTest, AHiddenWindowInFrontIsNoTarget) {
  ASSERT_TRUE(save_launch(kLaunch).has_value());
  const platform::Wnd hidden_app = sim.windows().add_window({.pid = 7, .rect = {0, 0, 10, 10}, .visible = false});
  // Activating the invisible window takes the editor out of front. The press must not fall back to
  // the editor: both target fields are null, though the view still opens.
  sim.windows().activate(hidden_app);
  ASSERT_TRUE(sim.shortcuts().press(kLaunch));
  const auto events = pushed();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].second["pasteTargetLabel"].is_null());
  EXPECT_TRUE(events[0].second["pasteTargetAppKey"].is_null());
}

TEST_F(GlobalShortcutsTest, SavingTrimsRefusesTheOtherShortcutAndKeepsTheOldOneOnFailure) {
  auto saved = save_launch("  Ctrl+Alt+H \n");
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(saved->launch_shortcut, "Ctrl+Alt+H");
  // Registration uses the trimmed text too, so what is stored and what the desktop holds stay the
  // same string.
  EXPECT_EQ(sim.shortcuts().registered(), std::vector<std::string>{"Ctrl+Alt+H"});

  // Trimming comes before the empty check, so blanks alone count as empty.
  EXPECT_EQ(save_launch(" \t").error(), "ショートカットが空です");
  EXPECT_EQ(save_quick("").error(), "クイックペーストのショートカットが空です。");
  // The conflict is checked in both directions, each command comparing its text with the other
  // shortcut, and each has its own message.
  EXPECT_EQ(save_quick("Ctrl+Alt+H").error(),
            "このショートカットはMarlovent表示用に登録済みです。別の組み合わせを選んでください。");
  ASSERT_TRUE(save_quick(kQuick).has_value());
  EXPECT_EQ(save_launch(kQuick).error(),
            "このショートカットはクイックペースト用に登録済みです。別の組み合わせを選んでください。");

  // Another program holds the new one: the old one works again, nothing stored.
  sim.shortcuts().refuse("Ctrl+Alt+J", "held by another program");
  EXPECT_EQ(save_launch("Ctrl+Alt+J").error(), "ショートカットを登録できませんでした: held by another program");
  EXPECT_EQ(settings::load_launch_shortcut(*services->settings).value(), "Ctrl+Alt+H");
  EXPECT_TRUE(sim.shortcuts().press("Ctrl+Alt+H"));

  ASSERT_TRUE(clear_launch_shortcut(sim.shortcuts(), *services->settings).has_value());
  // Clearing takes effect at once: the combination is unregistered as well as removed from the
  // settings.
  EXPECT_FALSE(sim.shortcuts().press("Ctrl+Alt+H"));
  EXPECT_EQ(settings::load_launch_shortcut(*services->settings).value(), std::nullopt);
  ASSERT_TRUE(clear_quick_paste_shortcut(sim.shortcuts(), *services->settings).has_value());
  EXPECT_TRUE(sim.shortcuts().registered().empty());
}

// A system-wide shortcut without Ctrl, Alt or Super would take keys from
// ordinary typing in every application.
TEST_F(GlobalShortcutsTest, ShortcutsThatWouldSwallowTypingAreRefused) {
  for (const char* text : {"Shift+A", "A", "Shift+Space", "F", "Shift", "Shift+F12"}) {
    SCOPED_TRACE(text);
    const auto saved = save_launch(text);
    // The assertion stops the test before error() is read from an outcome that holds a value.
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with("ショートカットを登録できませんでした: ")) << saved.error();
    const auto quick = save_quick(text);
    ASSERT_FALSE(quick.has_value());
    EXPECT_TRUE(quick.error().starts_with("クイックペーストのショートカットを登録できませんでした: "));
  }
  EXPECT_TRUE(sim.shortcuts().registered().empty());
  // One of Ctrl, Alt or Super is enough, and Shift may then be added.
  for (const char* text : {"Super+V", "Alt+Shift+K", "Ctrl+Shift+A"}) {
    EXPECT_TRUE(save_launch(text).has_value()) << text;
  }
}

TEST_F(GlobalShortcutsTest, StartUpRegistersWhatIsStoredAndDropsWhatFails) {
  // Storing directly goes round the checks of the save commands, which is how an unacceptable
  // "Shift+Q" gets into the settings. It must not keep the launch shortcut from being registered.
  ASSERT_TRUE(settings::store_launch_shortcut(*services->settings, kLaunch));
  ASSERT_TRUE(settings::store_quick_paste_shortcut(*services->settings, "Shift+Q"));  // refused
  start_stored_shortcuts(host);
  EXPECT_EQ(sim.shortcuts().registered(), std::vector<std::string>{kLaunch});
}

TEST(Accelerator, ParsesModifiersAndOneKey) {
  using platform::Accelerator;
  using platform::Mods;
  struct Case {
    const char* text;
    Mods mods;
    platform::Vk key;
  };
  // Case and surrounding blanks are ignored. Cmd alone means the Windows key, while CmdOrCtrl
  // means Ctrl. In "CmdOrCtrl++Plus" the empty part between the two signs is skipped and the word
  // Plus names the key.
  const std::vector<Case> cases{
      {"CommandOrControl+Alt+Space", {.ctrl = true, .alt = true}, platform::VK_SPACE},
      {" ctrl + shift + v ", {.ctrl = true, .shift = true}, platform::VK_V},
      {"Super+F12", {.win = true}, platform::VK_F12},
      {"Option+Cmd+ArrowLeft", {.alt = true, .win = true}, platform::VK_LEFT},
      {"CmdOrCtrl++Plus", {.ctrl = true}, platform::VK_OEM_PLUS},
      {"Control+/", {.ctrl = true}, platform::VK_OEM_2},
      {"Alt+9", {.alt = true}, platform::vk_for_char('9')},
  };
  for (const Case& c : cases) {
    const auto parsed = platform::parse_accelerator(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, (Accelerator{c.mods, c.key})) << c.text;
  }
  // Refused are empty text, modifiers without a key, two keys, function key numbers out of range
  // at both ends, a non-ASCII letter and an unknown name.
  for (const char* bad : {"", "Ctrl+Alt", "Ctrl+A+B", "Ctrl+F25", "Ctrl+F0", "Ctrl+Ä", "Ctrl+Hyper"}) {
    EXPECT_FALSE(platform::parse_accelerator(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace marlovent::summon
