/*
 * Drives the web host through the commands a page would send: events, window operations, dialogs
 * and channels. Each call goes through the fixture's bridge and dispatcher to the window records
 * over a simulated desktop, and the tests then read the answer, the record or what was pushed to a
 * page. Pushed messages are read from one stream per label that moves on with each read, so a
 * second read returns just what came since the first. A call blocks until it is answered, which is
 * why the dialog test makes its waiting calls on other threads.
 */
#include <gtest/gtest.h>

#include "host_api/app_config.h"
#include "host_test_support.h"
#include "support/eventually.h"

namespace marlovent::host {
namespace {

using testing::error_of;
using testing::HostFixture;
using testing::ok;

// Builds the arguments of a listen call. The handler number is chosen by the caller and comes back
// in each pushed event, which lets a test tell listeners apart.
core::Json listen_args(const std::string& event, core::Json target, int handler) {
  return {{"event", event}, {"target", std::move(target)}, {"handler", handler}};
}

class HostCommands : public ::testing::Test {
 protected:
  // Each test starts with two windows, main and a library popup that open_window creates hidden,
  // so a test can show it and watch the change.
  void SetUp() override {
    ASSERT_TRUE(f.host->create_window(main_window_options()).has_value());
    f.open_window("marlovent-library", "index.html?preview=library");
  }
  HostFixture f;
};

// Follows one event name through two listeners, one for any target in main and one bound to the
// library's label, to show that the target decides who hears what.
TEST_F(HostCommands, EventsReachTheirListenersByTarget) {
  const core::Json any = {{"kind", "Any"}};
  const core::Json library = {{"kind", "Window"}, {"label", "marlovent-library"}};
  const auto a = f.call("main", "plugin:event|listen", listen_args("library:changed", any, 11));
  const auto b = f.call("marlovent-library", "plugin:event|listen", listen_args("library:changed", library, 12));
  ASSERT_TRUE(ok(a) && ok(b));

  // To all: both listeners. To main: only the Any listener of main.
  ASSERT_TRUE(ok(f.call("marlovent-library", "plugin:event|emit", {{"event", "library:changed"}, {"payload", {{"reason", "x"}}}})));
  ASSERT_TRUE(ok(f.call("main", "plugin:event|emit_to", {{"label", "main"}, {"event", "library:changed"}, {"payload", 1}})));
  // Main hears this one too, since its listener takes any target; the library's listener skipped
  // the previous emit, which was aimed at main.
  ASSERT_TRUE(ok(f.call("main", "plugin:event|emit_to", {{"label", "marlovent-library"}, {"event", "library:changed"}, {"payload", 2}})));

  const auto to_main = f.pushed("main");
  ASSERT_EQ(to_main.size(), 3u);
  // The id is the one that listen returned, and the handler is the page's own number from the
  // listen call.
  EXPECT_EQ(to_main[0], (core::Json{{"event", "library:changed"}, {"id", a["value"]}, {"handler", 11}, {"payload", {{"reason", "x"}}}}));
  EXPECT_EQ(to_main[1]["payload"], 1);
  EXPECT_EQ(to_main[2]["payload"], 2);
  const auto to_library = f.pushed("marlovent-library");
  // Two and not three: the payload 1 sent to main is missing here.
  ASSERT_EQ(to_library.size(), 2u);
  EXPECT_EQ(to_library[0]["handler"], 12);
  EXPECT_EQ(to_library[1]["payload"], 2);

  // Unlisten is the owner's only; a reload drops every listener of the page.
  ASSERT_TRUE(ok(f.call("marlovent-library", "plugin:event|unlisten", {{"event", "library:changed"}, {"eventId", a["value"]}})));
  // The unlisten above succeeded as a call but removed nothing, because the id belongs to main and
  // the library asked.
  EXPECT_EQ(f.host->events().listener_count("main"), 1u);
  // Attaching the same wid again stands for a reload: the new page knows none of the old handler
  // numbers, so its listeners must go, while those of other windows stay.
  ASSERT_TRUE(f.host->attach(f.host->record("main")->wid));
  EXPECT_EQ(f.host->events().listener_count("main"), 0u);
  EXPECT_EQ(f.host->events().listener_count("marlovent-library"), 1u);
}

// A state such as the save status reaches a page that listens after it was
// sent, a reload included; other events are never sent again.
TEST_F(HostCommands, AKeptEventsLatestPayloadReachesEachNewListener) {
  const core::Json any = {{"kind", "Any"}};
  // Marks the name as a state before anything is sent, so a later listener can be given its last
  // payload.
  f.host->events().keep_latest("save-status");
  ASSERT_TRUE(ok(f.call("main", "plugin:event|listen", listen_args("save-status", any, 1))));
  EXPECT_TRUE(f.pushed("main").empty()) << "nothing was sent yet";

  f.host->emit_all("save-status", {{"full", true}});
  f.host->emit_all("save-status", {{"full", false}});
  // This name is not marked as kept and has no listener yet, so it reaches nobody, now or later.
  f.host->emit_all("happened", 1);
  // Both save-status payloads arrive, since a live listener gets each one; keeping the latest
  // matters only for those who come afterwards. The read also moves the stream on, so the counts
  // below start from here.
  EXPECT_EQ(f.pushed("main").size(), 2u);

  ASSERT_TRUE(f.host->attach(f.host->record("main")->wid));
  const auto kept = f.call("main", "plugin:event|listen", listen_args("save-status", any, 2));
  ASSERT_TRUE(ok(f.call("main", "plugin:event|listen", listen_args("happened", any, 3))));
  const core::Json library = {{"kind", "Window"}, {"label", "marlovent-library"}};
  ASSERT_TRUE(ok(f.call("marlovent-library", "plugin:event|listen", listen_args("save-status", library, 4))));

  const auto to_main = f.pushed("main");
  // One message: the latest save-status, sent again to handler 2. The earlier payload with full
  // set to true is gone, and the listener for happened got nothing.
  ASSERT_EQ(to_main.size(), 1u);
  EXPECT_EQ(to_main[0], (core::Json{{"event", "save-status"}, {"id", kept["value"]}, {"handler", 2}, {"payload", {{"full", false}}}}));
  const auto to_library = f.pushed("marlovent-library");
  // The event went to all, so its kept payload also reaches a listener that is bound to a window
  // label and never heard it live.
  ASSERT_EQ(to_library.size(), 1u);
  EXPECT_EQ(to_library[0]["payload"], (core::Json{{"full", false}}));
}

TEST_F(HostCommands, RefusesMalformedEventCalls) {
  // Refused in turn: an empty name, a name with a space, an unknown target kind, and a call that
  // lacks its target and handler. The count at the end proves that no failed call left a listener
  // behind.
  EXPECT_FALSE(ok(f.call("main", "plugin:event|listen", listen_args("", {{"kind", "Any"}}, 1))));
  EXPECT_FALSE(ok(f.call("main", "plugin:event|listen", listen_args("a b", {{"kind", "Any"}}, 1))));
  EXPECT_FALSE(ok(f.call("main", "plugin:event|listen", listen_args("x", {{"kind", "Elsewhere"}}, 1))));
  EXPECT_FALSE(ok(f.call("main", "plugin:event|listen", {{"event", "x"}})));
  EXPECT_EQ(f.host->events().listener_count("main"), 0u);
}

TEST_F(HostCommands, WindowOperationsChangeTheRecordAndNotifyThePage) {
  const core::Json own = {{"kind", "Window"}, {"label", "marlovent-library"}};
  // Just these two events get a listener, so the move and the flag changes below add nothing to
  // the pushed messages.
  for (const char* event : {"window:resized", "window:focus-changed"}) {
    ASSERT_TRUE(ok(f.call("marlovent-library", "plugin:event|listen", listen_args(event, own, 1))));
  }
  // Calls an operation from main on the library window, so the test also shows that one page may
  // steer another's window. The value key is left out when no value is given.
  const auto lib = [&](const std::string& op, core::Json value = nullptr) {
    core::Json args = {{"label", "marlovent-library"}};
    if (!value.is_null()) args["value"] = std::move(value);
    return f.call("main", "plugin:window|" + op, args);
  };
  ASSERT_TRUE(ok(lib("set_size", {{"type", "Logical"}, {"width", 1100}, {"height", 720}})));
  ASSERT_TRUE(ok(lib("set_position", {{"type", "Physical"}, {"x", 30}, {"y", -40}})));
  ASSERT_TRUE(ok(lib("set_always_on_top", true)));
  ASSERT_TRUE(ok(lib("set_skip_taskbar", true)));
  ASSERT_TRUE(ok(lib("set_ignore_cursor_events", true)));
  ASSERT_TRUE(ok(lib("show")));

  const auto r = f.host->record("marlovent-library");
  ASSERT_TRUE(r.has_value());
  // The rectangle is held as edges, not as a size: 30 + 1100 gives the right edge 1130, and -40 +
  // 720 gives the bottom edge 680. A negative top is kept as it is.
  EXPECT_EQ(r->rect, (platform::Rect{30, -40, 1130, 680}));
  // No call asked for the focus; it came with show.
  EXPECT_TRUE(r->visible && r->focused && r->always_on_top && r->skip_taskbar && r->ignore_cursor_events);
  EXPECT_EQ(lib("outer_size")["value"], (core::Json{{"width", 1100}, {"height", 720}}));
  EXPECT_EQ(lib("outer_position")["value"], (core::Json{{"x", 30}, {"y", -40}}));
  EXPECT_EQ(lib("is_visible")["value"], true);
  EXPECT_EQ(lib("scale_factor")["value"], 1.0);

  const auto notices = f.pushed("marlovent-library");
  // The resize comes from set_size and the focus change from show, in the order of the calls.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0]["event"], "window:resized");
  EXPECT_EQ(notices[0]["payload"], (core::Json{{"width", 1100}, {"height", 720}}));
  EXPECT_EQ(notices[1]["event"], "window:focus-changed");
  EXPECT_EQ(notices[1]["payload"], (core::Json{{"focused", true}}));

  // A window that is not focusable never takes the focus.
  ASSERT_TRUE(ok(lib("set_focusable", false)));
  ASSERT_TRUE(ok(lib("set_focus")));
  // The set_focus call is answered with success even so, so a page can't tell from the answer
  // whether its window has the focus. The record also shows that the focus gained by show is gone.
  EXPECT_FALSE(f.host->record("marlovent-library")->focused);
}

TEST_F(HostCommands, LogicalSizesFollowTheMonitorScale) {
  // A single monitor with a scale of 1.5, whose work area is 100 pixels shorter than the monitor
  // itself.
  f.sim.windows().set_monitors({{"one", {0, 0, 3000, 2000}, {0, 0, 3000, 1900}, 1.5, true}});
  const core::Json args = {{"label", "marlovent-library"}, {"value", {{"type", "Logical"}, {"width", 100}, {"height", 50}}}};
  ASSERT_TRUE(ok(f.call("main", "plugin:window|set_size", args)));
  // Logical sizes are turned into physical pixels when set, and outer_size answers in physical
  // ones: 100 x 1.5 = 150 and 50 x 1.5 = 75.
  EXPECT_EQ(f.call("main", "plugin:window|outer_size", {{"label", "marlovent-library"}})["value"],
            (core::Json{{"width", 150}, {"height", 75}}));
  const auto monitor = f.call("main", "plugin:window|primary_monitor");
  EXPECT_EQ(monitor["value"], (core::Json{{"name", "one"},
                                          {"position", {{"x", 0}, {"y", 0}}},
                                          {"size", {{"width", 3000}, {"height", 2000}}},
                                          {"workArea", {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 3000}, {"height", 1900}}}}},
                                          {"scaleFactor", 1.5}}));
  // The monitor ends at x = 3000, so a point at 5000 lies on none; the answer is null and not the
  // nearest monitor.
  EXPECT_TRUE(f.call("main", "plugin:window|monitor_from_point", {{"x", 5000}, {"y", 1}})["value"].is_null());
}

TEST_F(HostCommands, RefusesBadWindowCalls) {
  struct Case {
    std::string op;
    core::Json args;
  };
  // The first row fails on its label. The others name main, which exists, so each fails on its
  // value: a negative width, an unknown unit, a number sent as text, a missing y, text for a flag,
  // and a direction that is not accepted.
  const std::vector<Case> cases{
      {"show", {{"label", "nope"}}},
      {"set_size", {{"label", "main"}, {"value", {{"type", "Logical"}, {"width", -1}, {"height", 5}}}}},
      {"set_size", {{"label", "main"}, {"value", {{"type", "Inches"}, {"width", 1}, {"height", 5}}}}},
      {"set_size", {{"label", "main"}, {"value", {{"type", "Logical"}, {"width", "1"}, {"height", 5}}}}},
      {"set_position", {{"label", "main"}, {"value", {{"type", "Logical"}, {"x", 1}}}}},
      {"set_always_on_top", {{"label", "main"}, {"value", "yes"}}},
      {"start_resize_dragging", {{"label", "main"}, {"value", "Up"}}},
  };
  for (const Case& c : cases) EXPECT_FALSE(ok(f.call("main", "plugin:window|" + c.op, c.args))) << c.op << c.args;
}

TEST_F(HostCommands, CreatesOnlyOurPopupsFromOurPage) {
  const auto create = [&](core::Json options) {
    return f.call("main", "plugin:webview|create_webview_window", {{"options", std::move(options)}});
  };
  EXPECT_TRUE(ok(create({{"label", "marlovent-image-viewer"}, {"url", "index.html?preview=image-viewer&imagePath=x"},
                         {"width", 1000}, {"height", 760}, {"visible", true}})));
  // The address is allowed this time, so the label already in use is the reason for the refusal.
  EXPECT_EQ(error_of(create({{"label", "marlovent-image-viewer"}, {"url", "index.html"}})),
            "a window with this label already exists");
  EXPECT_EQ(error_of(create({{"label", "elsewhere"}, {"url", "index.html"}})), "window label not allowed");
  EXPECT_EQ(error_of(create({{"label", "marlovent-text-preview"}, {"url", "https://example.com/"}})),
            "window url not allowed");
  // Starting with index.html is not enough; the page's name has to end there or go on with a
  // query.
  EXPECT_EQ(error_of(create({{"label", "marlovent-text-preview"}, {"url", "index.htmlx"}})), "window url not allowed");
  // The list is in label order, not in order of creation: the viewer was made last but stands
  // before the library.
  EXPECT_EQ(f.call("main", "plugin:window|get_all_windows")["value"],
            (core::Json{"main", "marlovent-image-viewer", "marlovent-library"}));
  const auto viewer = f.host->record("marlovent-image-viewer");
  ASSERT_TRUE(viewer && viewer->visible && viewer->focused);
}

TEST_F(HostCommands, MainIsNeverDestroyedOthersAre) {
  ASSERT_TRUE(ok(f.call("main", "plugin:window|show", {{"label", "main"}})));
  // Closing main succeeds but only hides it, so its record and its page live on.
  ASSERT_TRUE(ok(f.call("main", "plugin:window|close", {{"label", "main"}})));
  ASSERT_TRUE(f.host->record("main").has_value());
  EXPECT_FALSE(f.host->record("main")->visible);

  ASSERT_TRUE(ok(f.call("marlovent-library", "plugin:event|listen", listen_args("x", {{"kind", "Any"}}, 1))));
  ASSERT_TRUE(ok(f.call("main", "plugin:window|close", {{"label", "marlovent-library"}})));
  EXPECT_FALSE(f.host->record("marlovent-library").has_value());
  // The listeners go with the window; otherwise events would still be matched against a page that
  // no longer exists.
  EXPECT_EQ(f.host->events().listener_count("marlovent-library"), 0u);
  EXPECT_EQ(error_of(f.call("main", "plugin:window|hide", {{"label", "marlovent-library"}})), "window not found");
}

TEST_F(HostCommands, ADialogWaitsForTheDesktopsAnswer) {
  // The call returns only once the dialog is answered, so it runs on its own thread while this one
  // plays the desktop's part.
  auto save = std::async(std::launch::async, [&] {
    return f.call("main", "plugin:dialog|save",
                  {{"defaultPath", "Marlovent_Backup_20250101_000000.marloventbackup"},
                   {"filters", {{{"name", "Marlovent backup"}, {"extensions", {"marloventbackup"}}}}}});
  });
  core::Json dialog;
  // The dialog shows up in the desktop state some time after the call starts, so the test polls
  // for it instead of expecting it at once.
  test_support::eventually([&] {
    dialog = f.host->desktop_state()["dialog"];
    return !dialog.is_null();
  });
  ASSERT_FALSE(dialog.is_null());
  EXPECT_EQ(dialog["kind"], "save");
  EXPECT_EQ(dialog["defaultPath"], "Marlovent_Backup_20250101_000000.marloventbackup");
  EXPECT_EQ(dialog["filters"][0]["extensions"][0], "marloventbackup");
  // The answer names the dialog by the id taken from the state; its path becomes the value that
  // the waiting save call returns.
  ASSERT_TRUE(f.host->answer_dialog(dialog["id"].get<std::uint64_t>(), "/tmp/b.marloventbackup"));
  EXPECT_EQ(save.get()["value"], "/tmp/b.marloventbackup");
  EXPECT_TRUE(f.host->desktop_state()["dialog"].is_null());

  // A page that goes away mid-dialog cancels it.
  auto open = std::async(std::launch::async, [&] { return f.call("main", "plugin:dialog|open", {{"filters", core::Json::array()}}); });
  while (f.host->desktop_state()["dialog"].is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Waiting for the dialog first matters: a detach before it is open would leave nothing to
  // cancel, and open.get() below could wait forever.
  ASSERT_TRUE(f.host->detach(f.host->record("main")->wid));
  const auto cancelled = open.get();
  // Cancelling is a normal outcome for the page: the call succeeds with null and is no error.
  EXPECT_TRUE(ok(cancelled));
  EXPECT_TRUE(cancelled["value"].is_null());
  // A request for several files is refused outright. It is made on the test's own thread, where an
  // opened dialog would have nobody to answer it.
  EXPECT_FALSE(ok(f.call("main", "plugin:dialog|open", {{"multiple", true}})));
}

TEST_F(HostCommands, ChannelMessagesGoBackToTheCallingPageInOrder) {
  // Asks the bridge for the library's own view of the app, so what goes into its channels ends up
  // at that page and not at main.
  auto app = f.bridge->app_for("marlovent-library");
  auto sink = app->channels();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sink->send(5, core::Json{{"event", "Progress"}, {"chunkLength", i}}));
  ASSERT_TRUE(sink->send(9, core::Json{{"event", "Finished"}}));
  const auto pushed = f.pushed("marlovent-library");
  ASSERT_EQ(pushed.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pushed[i], (core::Json{{"channel", 5}, {"index", i}, {"message", {{"event", "Progress"}, {"chunkLength", i}}}}));
  }
  // Each channel counts from 0 on its own: the first message on channel 9 has index 0 although
  // three went out on channel 5 before it.
  EXPECT_EQ(pushed[3]["index"], 0);
  EXPECT_TRUE(f.pushed("main").empty());
}

}  // namespace
}  // namespace marlovent::host
