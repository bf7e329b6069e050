// How a launch is read: the autostart word, and which host and platform run.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "hosts/process_start.h"
#include "platform/clipboard_keeper.h"
#include "platform/x11/x11_a11y_reader.h"

namespace marlovent::host {
namespace {

// Collects the distinct long options named in a text, so that the help and the manual page can be
// compared as sets, whatever their order or repeats.
std::set<std::string> long_options(const std::string& text) {
  // The manual page writes a dash as "\-".
  const std::string plain = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  std::set<std::string> found;
  // The character before the dashes must be neither a dash nor a word character, so a--b names no
  // option. The name must end in a letter or digit, which leaves out what follows it: --show. and
  // --show=1 both give --show.
  const std::regex option(R"((^|[^-\w])(--[a-z][a-z0-9-]*[a-z0-9]))");
  // The second group is the option itself; the whole match would also hold the character in front
  // of it.
  for (std::sregex_iterator it(plain.begin(), plain.end(), option), end; it != end; ++it) found.insert((*it)[2]);
  return found;
}

// Every switch the program reads is in --help, and the manual page names
// exactly the options --help names.
TEST(ProcessStart, HelpAndManualPageNameEveryOptionTheProgramReads) {
  // A new switch has to be added here, in the help and in the manual page. The sets are compared
  // for equality, so an option named without being listed fails as well as one left out.
  const std::set<std::string> read_by_the_program{"--show",
                                                  "--quick-paste",
                                                  "--autostart",
                                                  "--help",
                                                  platform::kClipboardKeeperSwitch,
                                                  platform::x11::kA11yReaderSwitch,
                                                  platform::x11::kA11yNoticeSwitch};
  const std::string help = usage_text();
  EXPECT_EQ(long_options(help), read_by_the_program) << help;
  // The short form needs a check of its own, because long_options sees names with two dashes only.
  EXPECT_NE(help.find("-h, --help"), std::string::npos);

  // Reads the page's source from the data directory, reached from the fixtures path; the build has
  // to define MARLOVENT_TEST_FIXTURES.
  std::ifstream file(std::string(MARLOVENT_TEST_FIXTURES) + "/../../data/marlovent.1.in");
  ASSERT_TRUE(file) << "the manual page's source is missing";
  std::stringstream page;
  page << file.rdbuf();
  EXPECT_EQ(long_options(page.str()), read_by_the_program);
}

TEST(ProcessStart, HelpIsAskedByItsTwoSpellingsAfterTheProgramPath) {
  // The first element is the program's path and is not looked at, so a lone --help there asks for
  // nothing. After it, position does not matter.
  const std::vector<std::pair<std::vector<std::string>, bool>> cases{
      {{"marlovent", "--help"}, true},  {{"marlovent", "--show", "-h"}, true}, {{"marlovent"}, false},
      {{"--help"}, false},              {{"marlovent", "--helpme"}, false},    {{"marlovent", "help"}, false},
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(is_help_request(args), expected) << ::testing::PrintToString(args);
  }
}

TEST(ProcessStart, OnlyTheExactWordAfterTheProgramPathIsAnAutostart) {
  // The word is compared whole and by case: a value after an equals sign, a single dash or a stray
  // space each make it another word. An empty argument list, without even a program path, must
  // give false too.
  const std::vector<std::pair<std::vector<std::string>, bool>> cases{
      {{"/usr/bin/marlovent"}, false},
      {{"/usr/bin/marlovent", "--verbose"}, false},
      {{"/usr/bin/marlovent", "--autostart"}, true},
      {{"/usr/bin/marlovent", "--autostart", "--verbose"}, true},
      {{"/usr/bin/marlovent", "x", "--autostart"}, true},
      {{"/usr/bin/marlovent", "--autostart", "--autostart"}, true},
      {{"/usr/bin/marlovent", "--AUTOSTART"}, false},
      {{"/usr/bin/marlovent", "--autostart=1"}, false},
      {{"/usr/bin/marlovent", "-autostart"}, false},
      {{"/usr/bin/marlovent", "--autostart "}, false},
      {{"/usr/bin/marlovent", " --autostart"}, false},
      {{"--autostart"}, false},
      {{"/opt/--autostart"}, false},
      {{}, false},
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(is_autostart_launch(args), expected) << ::testing::PrintToString(args);
  }
}

// Walks through the launch decisions: which host runs, whether the simulation was asked for, and
// which notice is shown.
TEST(ProcessStart, HostAndPlatformFollowTheDisplayAndTheSwitches) {
  struct Case {
    LaunchEnvironment environment;
    bool gtk_built;
    HostKind host;
    bool sim_requested;
    std::string_view notice;
  };
  // The environment holds whether there is a display, then the host and the platform asked for, if
  // any. Without a display or without GTK built in, the web host runs. Asking for sim outranks the
  // missing display in the notice: the seventh row has no display and still gets the notice for a
  // requested simulation. Asking for x11 without a display changes nothing.
  const std::vector<Case> cases{
      {{true, std::nullopt, std::nullopt}, true, HostKind::Gtk, false, kNoDesktopBackendNotice},
      {{false, std::nullopt, std::nullopt}, true, HostKind::Web, false, kNoDisplayNotice},
      {{true, "web", std::nullopt}, true, HostKind::Web, false, kNoDesktopBackendNotice},
      {{true, "gtk", std::nullopt}, true, HostKind::Gtk, false, kNoDesktopBackendNotice},
      {{true, std::nullopt, std::nullopt}, false, HostKind::Web, false, kNoDesktopBackendNotice},
      {{true, std::nullopt, "sim"}, true, HostKind::Gtk, true, kSimulatedOnRequestNotice},
      {{false, "web", "sim"}, true, HostKind::Web, true, kSimulatedOnRequestNotice},
      {{false, std::nullopt, "x11"}, true, HostKind::Web, false, kNoDisplayNotice},
  };
  for (const auto& c : cases) {
    const LaunchPlan plan = plan_launch(c.environment, c.gtk_built);
    EXPECT_EQ(plan.host, c.host) << c.notice;
    EXPECT_EQ(plan.sim_requested, c.sim_requested) << c.notice;
    // Compared last, since the notice also serves as the label of the two checks above.
    EXPECT_EQ(plan.notice, c.notice);
  }
}

// A person who starts it without a display reads on the first line what
// they got: a trial in a browser, copies from the simulated desktop only,
// and how to reach the real desktop instead.
TEST(ProcessStart, TheNoDisplayNoticeSaysWhatTheWebHostIsFor) {
  const std::string notice = plan_launch({false, std::nullopt, std::nullopt}, true).notice;
  // The notice is meant to be the first line a person reads, so a line break would push part of it
  // out of that line.
  EXPECT_EQ(notice.find('\n'), std::string::npos) << "one line";
  for (const char* words : {"no display", "browser", "simulated desktop", "not from other applications",
                            "MARLOVENT_HOST=web"}) {
    EXPECT_NE(notice.find(words), std::string::npos) << words;
  }
  // These words mean something to a developer only, so they must not appear in a text for users.
  for (const char* jargon : {"sim platform", "groups"}) EXPECT_EQ(notice.find(jargon), std::string::npos) << jargon;
}

// The first line on Wayland names what this compositor and desktop gave,
// and never what they did not.
TEST(ProcessStart, TheWaylandNoticeNamesWhatTheSessionGave) {
  struct Case {
    WaylandReach reach;
    std::string notice;
  };
  // The reach holds, in order, the window list, the virtual keyboard, the portal for paste keys,
  // whether the desktop binds the shortcuts, and the reason if it refused. The third row shows the
  // effect: no window list, a virtual keyboard and bound shortcuts give a text that names just the
  // last two beside the clipboard. With neither way to send keys, the text says so.
  const Case cases[] = {
      // A wlroots compositor (sway): everything through the compositor.
      {{true, true, false, false, ""}, std::string(kWaylandDesktopNotice)},
      // KWin: no virtual keyboard for clients, the portal for keys and shortcuts.
      {{true, false, true, true, ""},
       "marlovent: running on this Wayland desktop, through the compositor's clipboard and window list, with the "
       "paste keys through the desktop's remote-desktop portal; the desktop binds the shortcuts"},
      {{false, true, false, true, ""},
       "marlovent: running on this Wayland desktop, through the compositor's clipboard and virtual keyboard; the "
       "desktop binds the shortcuts"},
      {{false, false, false, false, ""},
       "marlovent: running on this Wayland desktop, through the compositor's clipboard; it gives no way to send the "
       "paste keys"},
      // A desktop whose shortcut portal refused the session: never "binds".
      {{true, false, true, false, "the desktop refused the shortcut session (answer 2)"},
       "marlovent: running on this Wayland desktop, through the compositor's clipboard and window list, with the "
       "paste keys through the desktop's remote-desktop portal; the desktop refused the shortcut session (answer 2): "
       "bind keys by hand in the desktop's shortcut settings to marlovent --show and marlovent --quick-paste"},
  };
  for (const Case& c : cases) EXPECT_EQ(wayland_desktop_notice(c.reach), c.notice);
  // The fallback text opens the same way in both cases; the sentence about bound shortcuts must
  // appear exactly when the portal is there, which the last comparison checks for true and false
  // alike.
  for (const bool portal : {false, true}) {
    const std::string fallback = without_clipboard_notice(portal);
    EXPECT_TRUE(fallback.starts_with(kWaylandWithoutClipboardNotice));
    EXPECT_EQ(fallback.find("X11 desktop"), std::string::npos);
    EXPECT_EQ(fallback.find("the desktop binds the shortcuts") != std::string::npos, portal);
  }
  // A reason given with no portal goes into the text, followed by the advice to bind keys by hand
  // and the commands to bind, so the user is not left without shortcuts.
  const std::string refused = without_clipboard_notice(false, "the desktop closed the shortcut session");
  EXPECT_NE(refused.find("closed the shortcut session: bind keys by hand"), std::string::npos) << refused;
  EXPECT_NE(refused.find("marlovent --quick-paste"), std::string::npos) << refused;
}

}  // namespace
}  // namespace marlovent::host
