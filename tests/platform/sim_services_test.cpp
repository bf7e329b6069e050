/*
 * Covers the smaller simulated services: opening links and folders, the autostart entry, global
 * shortcuts, the tray icon, the updater and drag and drop, and finally the desktop object that
 * joins the parts. The services share a pattern: the test sets an outcome or a failure, makes the
 * call, and inspects what was recorded. Shortcuts, tray and updater also call back into the test,
 * which logs those calls to check their order.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sim/sim_desktop.h"

namespace marlovent::platform::sim {
namespace {

TEST(SimShellOpen, OnlyHttpLinksAndCleanPathsAreStarted) {
  SimShellOpen shell;
  EXPECT_TRUE(shell.open_url("https://example.com/a?b=c"));
  EXPECT_FALSE(shell.open_url("file:///etc/passwd"));
  EXPECT_TRUE(shell.open_folder("/home/u/data"));
  // The explicit length of 8 keeps the null byte and the letter after it; built from the bare
  // literal, the string would end at "/tmp/a" and be accepted.
  EXPECT_FALSE(shell.open_folder(std::string("/tmp/a\0b", 8)));
  EXPECT_FALSE(shell.reveal(""));
  EXPECT_TRUE(shell.reveal("/home/u/a.png"));
  // Refused requests leave no entry, so the list holds the three that were started, in call order.
  EXPECT_EQ(shell.calls(), (std::vector<ShellCall>{{ShellCall::Verb::OpenUrl, "https://example.com/a?b=c"},
                                                    {ShellCall::Verb::OpenFolder, "/home/u/data"},
                                                    {ShellCall::Verb::Reveal, "/home/u/a.png"}}));

  shell.fail(true);
  // This link would be accepted otherwise, so the refusal comes from the failure switch, and the
  // count stays at 3.
  EXPECT_FALSE(shell.open_url("https://example.com"));
  EXPECT_EQ(shell.calls().size(), 3u);
}

TEST(SimAutostart, WritesReplacesAndDeletesTheEntry) {
  SimAutostart autostart;
  const std::string line = "\"/opt/marlovent/marlovent\" --autostart";
  ASSERT_TRUE(autostart.set(line).has_value());
  ASSERT_TRUE(autostart.set("\"/new/marlovent\" --autostart").has_value());
  EXPECT_EQ(autostart.value(), "\"/new/marlovent\" --autostart");
  // An empty optional means delete, so one call covers writing, replacing and removing the entry.
  ASSERT_TRUE(autostart.set(std::nullopt).has_value());
  EXPECT_EQ(autostart.value(), std::nullopt);
  EXPECT_TRUE(autostart.set(std::nullopt).has_value()) << "deleting a missing entry succeeds";
}

TEST(SimAutostart, FailuresLeaveTheEntryAlone) {
  SimAutostart autostart;
  autostart.set_value("\"/a\" --autostart");
  // The line break makes the command line invalid. This is reported as its own error, apart from a
  // registry failure, and the stored entry is kept.
  EXPECT_EQ(autostart.set("\"/a\nHidden=true\" --autostart").error(), AutostartRegistryError::invalid_command_line());
  // The code set here comes back inside the registry error, and it applies to deletion as well as
  // to writing.
  autostart.fail_with(5);
  EXPECT_EQ(autostart.set(std::nullopt).error(), AutostartRegistryError::registry(5));
  EXPECT_EQ(autostart.value(), "\"/a\" --autostart");
}

// press() and release() return whether a handler was there to call. The handler gets true for a
// press and false for a release.
TEST(SimShortcuts, PressAndReleaseReachTheHandlerUntilRemoved) {
  SimShortcuts shortcuts;
  std::vector<bool> events;
  ASSERT_TRUE(shortcuts.add("CommandOrControl+Shift+V", [&](bool pressed) { events.push_back(pressed); }));
  // A second registration of the same text is refused and the first handler stays, as the recorded
  // events below confirm.
  EXPECT_EQ(shortcuts.add("CommandOrControl+Shift+V", [](bool) {}).error(), SimShortcuts::kAlreadyRegistered);

  EXPECT_TRUE(shortcuts.press("CommandOrControl+Shift+V"));
  EXPECT_TRUE(shortcuts.release("CommandOrControl+Shift+V"));
  EXPECT_FALSE(shortcuts.press("Alt+Space"));
  EXPECT_EQ(events, (std::vector<bool>{true, false}));

  ASSERT_TRUE(shortcuts.remove("CommandOrControl+Shift+V"));
  EXPECT_FALSE(shortcuts.press("CommandOrControl+Shift+V"));
  EXPECT_EQ(shortcuts.remove("CommandOrControl+Shift+V").error(), SimShortcuts::kNotRegistered);
}

TEST(SimShortcuts, RefusalsCarryTheirTextAndRegisterNothing) {
  SimShortcuts shortcuts;
  shortcuts.refuse("Alt+Space", "held by another program");
  EXPECT_EQ(shortcuts.add("Alt+Space", [](bool) {}).error(), "held by another program");
  // Applies to any shortcut, including one that was not refused by name, and its text is what the
  // caller receives.
  shortcuts.refuse_all("no shortcuts here");
  EXPECT_EQ(shortcuts.add("Alt+X", [](bool) {}).error(), "no shortcuts here");
  EXPECT_TRUE(shortcuts.registered().empty());
}

// The handler removes and adds its own entry while it is being called, so press() must cope with
// the list of shortcuts changing underneath it.
TEST(SimShortcuts, AHandlerMayReRegisterItsOwnShortcut) {
  SimShortcuts shortcuts;
  // Declared as a named std::function because the lambda passes itself to add(), which a variable
  // declared with auto could not do in its own initializer. It is captured by reference and must
  // outlive the press.
  std::function<void(bool)> handler = [&](bool pressed) {
    if (!pressed) return;
    ASSERT_TRUE(shortcuts.remove("Alt+V"));
    ASSERT_TRUE(shortcuts.add("Alt+V", handler));
  };
  ASSERT_TRUE(shortcuts.add("Alt+V", handler));
  EXPECT_TRUE(shortcuts.press("Alt+V"));
  EXPECT_EQ(shortcuts.registered(), std::vector<std::string>{"Alt+V"});
}

TEST(SimTray, KeepsTheSpecAndDeliversMenuAndIconEvents) {
  SimTray tray;
  // choose() reports false while no icon exists, since there is no menu handler to call.
  EXPECT_FALSE(tray.choose("open_marlovent")) << "no icon yet";
  const TraySpec spec{"marlovent", "Marlovent", std::nullopt,
                      {{"open_marlovent", "Marloventを開く"}, {"quit_marlovent", "Marloventを終了"}}, false};
  std::vector<std::string> chosen;
  std::vector<TrayIconEvent> icon;
  ASSERT_TRUE(tray.create(
      spec, [&](std::string_view id) { chosen.emplace_back(id); },
      [&](const TrayIconEvent& e) { icon.push_back(e); }));
  EXPECT_EQ(tray.spec(), spec);
  // The second creation fails before its empty callbacks matter, and the handlers from the first
  // keep receiving events below.
  EXPECT_EQ(tray.create(spec, {}, {}).error(), SimTray::kAlreadyCreated);

  EXPECT_TRUE(tray.choose("quit_marlovent"));
  const TrayIconEvent double_click{TrayIconEvent::Kind::DoubleClick, TrayIconEvent::Button::Left,
                                   TrayIconEvent::State::Up, {}};
  EXPECT_TRUE(tray.icon_event(double_click));
  EXPECT_EQ(chosen, std::vector<std::string>{"quit_marlovent"});
  EXPECT_EQ(icon, std::vector<TrayIconEvent>{double_click});
}

TEST(SimTray, FailedCreationLeavesNoIcon) {
  SimTray tray;
  tray.fail_with("no tray host");
  // The failure text is handed back as the error, and nothing is stored: the spec stays empty and
  // icon events find no receiver.
  EXPECT_EQ(tray.create({}, {}, {}).error(), "no tray host");
  EXPECT_EQ(tray.spec(), std::nullopt);
  EXPECT_FALSE(tray.icon_event({}));
}

// What the install callbacks saw, in order: chunk lengths, then "done".
struct InstallLog {
  std::vector<std::string> entries;
  // The callbacks append to entries by reference while install() runs, so one log serves one run
  // and the tests make a new one for each.
  core::Expected<void, UpdateError> run(SimUpdater& updater) {
    return updater.install(
        UpdateDesc{"1.2.0", "1.1.0", std::nullopt, std::nullopt},
        [&](std::size_t chunk, std::optional<std::uint64_t> total) {
          // Writes the length of this chunk, not a running sum, then the total, or "?" if the size
          // was not announced.
          entries.push_back(std::to_string(chunk) + "/" + (total ? std::to_string(*total) : "?"));
        },
        [&] { entries.push_back("done"); });
  }
};

TEST(SimUpdater, StreamsChunksThenDoneThenRunsTheVerifiedInstaller) {
  SimUpdater updater;
  updater.script({.check = std::optional<UpdateDesc>{UpdateDesc{"1.2.0", "1.1.0", "notes", std::nullopt}},
                  .chunks = {3, 4},
                  .content_length = 7});
  const auto found = updater.check();
  // Two layers again: the outer one tells whether the check worked, the inner one whether an
  // update was found.
  ASSERT_TRUE(found.has_value());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "1.2.0");

  InstallLog log;
  ASSERT_TRUE(log.run(updater).has_value());
  // The chunks of 3 and 4 bytes add up to the announced 7, and "done" follows the last of them.
  EXPECT_EQ(log.entries, (std::vector<std::string>{"3/7", "4/7", "done"}));
  EXPECT_EQ(updater.installed(), std::vector<std::string>{"1.2.0"});
}

TEST(SimUpdater, BadSignatureOrBrokenDownloadRunsNothing) {
  SimUpdater updater;
  // No content length is scripted, so the total is unknown and the log shows "5/?".
  updater.script({.chunks = {5}, .signature_valid = false});
  InstallLog bad_signature;
  EXPECT_EQ(bad_signature.run(updater).error(), UpdateError::BadSignature);
  EXPECT_EQ(bad_signature.entries, (std::vector<std::string>{"5/?", "done"})) << "verified after the download";

  // The index counts from zero: chunk 0 with 1 byte arrives, then the download breaks before chunk
  // 1. The finish callback is not called in that case.
  updater.script({.chunks = {1, 2, 3}, .fail_before_chunk = 1});
  InstallLog dropped;
  EXPECT_EQ(dropped.run(updater).error(), UpdateError::DownloadFailed);
  EXPECT_EQ(dropped.entries, std::vector<std::string>{"1/?"});
  // Covers both failed runs, the bad signature and the broken download.
  EXPECT_TRUE(updater.installed().empty());
}

// Scripted outcomes are used up in order, one per drag. A drag that ends without a drop gives
// false, and a failure alone becomes an error.
TEST(SimDragDrop, TextDragOutcomesMapToDroppedOrNot) {
  SimDragDrop drag;
  using K = SimDragOutcome::Kind;
  drag.script_next({K::Dropped, ""});
  drag.script_next({K::DroppedNone, ""});
  drag.script_next({K::Cancelled, ""});
  drag.script_next({K::Failed, "Text drag failed: boom"});
  EXPECT_EQ(drag.drag_text(u"a"), true);
  EXPECT_EQ(drag.drag_text(u"b"), false);
  EXPECT_EQ(drag.drag_text(u"c"), false);
  EXPECT_EQ(drag.drag_text(u"d").error(), "Text drag failed: boom");
  // The text is recorded whatever the outcome, so the failed drag is counted too.
  EXPECT_EQ(drag.texts().size(), 4u);
}

TEST(SimDragDrop, ImageDragSucceedsOnCancelAndRefusesOffTheMainThread) {
  SimDragDrop drag;
  drag.set_main_thread(std::this_thread::get_id());
  // A cancelled image drag still counts as success, whereas a cancelled text drag returns false.
  drag.script_next({SimDragOutcome::Kind::Cancelled, ""});
  const ImageDragData data{"/tmp/marlovent-image-7.png", "png", "dib", "marlovent-image-7.png"};
  EXPECT_TRUE(drag.drag_image(data).has_value());

  core::Expected<void, std::string> off_main;
  // The temporary thread is joined in the same statement, so off_main is complete before it is
  // read.
  std::thread([&] { off_main = drag.drag_image(data); }).join();
  EXPECT_EQ(off_main.error(), SimDragDrop::kOffMainThread);
  // The call from the other thread was refused before being recorded, which leaves the first drag
  // alone in the list.
  EXPECT_EQ(drag.images().size(), 1u);
}

TEST(PlatformAggregate, SimDesktopHandsOutItsOwnPartsAndVirtualClock) {
  SimDesktop sim(0);
  Platform p = sim.platform();
  EXPECT_EQ(sim.name(), "sim");
  // Compared as base pointers because a base part may sit at a different address than the whole
  // object.
  EXPECT_EQ(&p.clipboard, static_cast<Clipboard*>(&sim.clipboard()));
  EXPECT_EQ(&p.desktop, static_cast<Desktop*>(&sim.windows()));
  EXPECT_EQ(&p.ocr, static_cast<Ocr*>(&sim.ocr()));
  EXPECT_EQ(p.clock.unix_ms(), 0);
  // The time is changed through the desktop and read through the platform, which shows that both
  // refer to the same clock.
  sim.clock().set_unix_ms(-5);
  EXPECT_EQ(p.clock.unix_ms(), -5) << "times before 1970 are allowed";
}

}  // namespace
}  // namespace marlovent::platform::sim
