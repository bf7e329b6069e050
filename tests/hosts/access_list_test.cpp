/*
 * Checks which commands a window may call, first on the decision function alone and then through
 * the bridge that answers real calls. The decision takes the command, the label of the calling
 * window and whether the call comes from the expected origin. The bridge tests confirm that each
 * outcome reaches the caller as the right value or error text, and that a refused call leaves
 * nothing behind.
 */
#include "hosts/access_list.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "host_test_support.h"

namespace marlovent::host {
namespace {

using testing::error_of;
using testing::HostFixture;
using testing::ok;

// Labels that hold the grants. Each case below must give the same answer for all of them.
const std::vector<std::string> kCovered{"main",
                                        "marlovent-image-preview",
                                        "marlovent-snippet-candidates",
                                        "marlovent-text-preview",
                                        "marlovent-image-viewer",
                                        "marlovent-library"};
// Near misses show that labels are compared whole and exactly: case, a trailing space and the
// empty string matter, and "*" is no wildcard.
const std::vector<std::string> kUncovered{"", "Main", "marlovent-library ", "other-window", "marlovent-*"};

TEST(AccessList, HoldsTheGrantedKeysSortedAndUnique) {
  // The total of 117 equals the sum of the per-plugin counts below, so a change to the list has to
  // update both.
  const auto keys = allowed_host_commands();
  EXPECT_EQ(keys.size(), 117u);
  EXPECT_TRUE(std::ranges::is_sorted(keys));
  EXPECT_EQ(std::set<std::string_view>(keys.begin(), keys.end()).size(), keys.size());
  std::map<std::string, int> per_plugin;
  for (std::string_view key : keys) {
    ASSERT_TRUE(key.starts_with("plugin:"));
    // Takes the name between the 7 characters of "plugin:" and the bar: in
    // "plugin:window|set_size" the bar is at 13, which leaves the 6 characters "window".
    ++per_plugin[std::string(key.substr(7, key.find('|') - 7))];
  }
  const std::map<std::string, int> expected{{"app", 8},   {"dialog", 2},  {"event", 4},      {"global-shortcut", 3},
                                            {"image", 5}, {"menu", 22},   {"path", 8},       {"resources", 1},
                                            {"tray", 12}, {"updater", 4}, {"webview", 5},    {"window", 43}};
  EXPECT_EQ(per_plugin, expected);
}

struct Case {
  std::string command;
  // The answer for a covered label at the expected origin; answers for other callers are derived
  // from it.
  AccessDecision for_covered;
};

TEST(AccessList, DecidesByTheCallersLabel) {
  // The cases cover all four outcomes. A known command without a grant is Refused, while a plugin
  // key that matches no command is NotFound, including an empty name or a different case. Without
  // the "plugin:" prefix the answer is Application, even for a name that does not exist, so a
  // later step has to find that out.
  const std::vector<Case> cases{
      {"plugin:window|set_size", AccessDecision::Allowed},
      {"plugin:event|listen", AccessDecision::Allowed},
      {"plugin:webview|create_webview_window", AccessDecision::Allowed},
      {"plugin:dialog|save", AccessDecision::Allowed},
      {"plugin:dialog|message", AccessDecision::Refused},
      {"plugin:window|minimize", AccessDecision::Refused},
      {"plugin:window|destroy", AccessDecision::Refused},
      {"plugin:window|set_min_size", AccessDecision::Refused},
      {"plugin:webview|create_webview", AccessDecision::Refused},
      {"plugin:global-shortcut|register_all", AccessDecision::Refused},
      {"plugin:nothing|here", AccessDecision::NotFound},
      {"plugin:window|", AccessDecision::NotFound},
      {"plugin:Window|show", AccessDecision::NotFound},
      {"get_settings", AccessDecision::Application},
      {"no_such_command", AccessDecision::Application},
  };
  for (const Case& c : cases) {
    for (const std::string& label : kCovered) {
      EXPECT_EQ(decide_access(c.command, label, true), c.for_covered) << c.command << " from " << label;
    }
    // Other labels and other origins never get a host command, not even
    // event listening; application commands pass from anywhere.
    const AccessDecision elsewhere = c.for_covered == AccessDecision::Allowed ? AccessDecision::Refused : c.for_covered;
    for (const std::string& label : kUncovered) {
      EXPECT_EQ(decide_access(c.command, label, true), elsewhere) << c.command << " from '" << label << "'";
    }
    // The label is a covered one, so the origin alone takes the grant away.
    EXPECT_EQ(decide_access(c.command, "main", false), elsewhere) << c.command << " from another origin";
  }
}

TEST(AccessList, EveryGrantedKeyIsAKnownCommand) {
  // A granted key unknown to the host would be a misspelled grant that can never match a real
  // command.
  for (std::string_view key : allowed_host_commands()) EXPECT_TRUE(is_known_host_command(key)) << key;
}

TEST(AccessBridge, RefusesDialogMessageAndPassesApplicationCommandsFromEveryWindow) {
  HostFixture f;
  std::vector<std::string> labels = kCovered;
  // The uncovered label joins in because both expectations hold for it too: the dialog command is
  // refused and the application command still answers.
  labels.push_back("other-window");
  for (const std::string& label : labels) {
    const auto refused = f.call(label, "plugin:dialog|message", {{"message", "hi"}});
    EXPECT_FALSE(ok(refused)) << label;
    EXPECT_EQ(error_of(refused), "Command plugin:dialog|message not allowed by ACL") << label;
    EXPECT_EQ(refused["id"], 7);

    const auto version = f.call(label, "get_current_app_version");
    ASSERT_TRUE(ok(version)) << label << ": " << version.dump();
    EXPECT_EQ(version["value"], "0.1.0");
  }
}

TEST(AccessBridge, NamesTheMissingCommandAsReceived) {
  HostFixture f;
  // The text repeats the caller's spelling, and the lookup is case-sensitive, so the capitalised
  // name is not found.
  EXPECT_EQ(error_of(f.call("main", "Get_Current_App_Version")), "Command Get_Current_App_Version not found");
  EXPECT_EQ(error_of(f.call("main", "plugin:nothing|here")), "Command plugin:nothing|here not found");
}

TEST(AccessBridge, GrantedCommandsTheHostDoesNotOfferGetTheRefusalText) {
  HostFixture f;
  // The loop variable is a std::string, so each literal is converted and can be joined with +
  // below.
  for (const std::string command : {"plugin:tray|new", "plugin:app|version", "plugin:updater|check",
                                    "plugin:global-shortcut|register", "plugin:path|join"}) {
    EXPECT_EQ(error_of(f.call("main", command)), "Command " + command + " not allowed by ACL");
  }
}

TEST(AccessBridge, AnUncoveredLabelCannotEvenListen) {
  HostFixture f;
  // The window is opened first, so the refusal comes from its label and not from a missing window.
  f.open_window("other-window");
  const auto answer = f.call("other-window", "plugin:event|listen",
                             {{"event", "clipboard-history-changed"}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
  EXPECT_EQ(error_of(answer), "Command plugin:event|listen not allowed by ACL");
  // The refusal must come before registration, or the window would still be listed as a listener.
  EXPECT_EQ(f.host->events().listener_count("other-window"), 0u);
}

}  // namespace
}  // namespace marlovent::host
