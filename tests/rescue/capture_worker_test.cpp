// The capture worker on the sim desktop over a real store: what a cycle
// saves, marks and prunes, the screen OCR fallback and its spacing, and the
// trigger channel that wakes it.
#include "rescue/capture_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <optional>
#include <thread>

#include "history/store_fixture.h"
#include "platform/sim/sim_desktop.h"
#include "rescue/snapshot_queries.h"
#include "rescue/snapshot_records.h"
#include "storage/settings_repository.h"

namespace marlovent::rescue {
namespace {

using platform::ElementProps;
using platform::sim::SimA11yScript;
using Reason = WorkSnapshotCaptureReason;

constexpr std::uint32_t kPid = 77;

class CaptureWorkerTest : public test_support::StoreTest {
 protected:
  CaptureWorkerTest() {
    sim_.processes().set_image_path(kPid, "C:\\Windows\\notepad.exe");
    window_ = sim_.windows().add_window({.pid = kPid, .title = "Draft", .rect = {0, 0, 40, 20}});
    sim_.windows().activate(window_);
    type(test_support::letters(500));
  }
  ~CaptureWorkerTest() override {
    sim_.a11y().hang().open();
    sim_.ocr().hang().open();
    while (capturer_.focused_lane_busy() || capturer_.screen_lane_busy()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void type(std::string text) {
    SimA11yScript script;
    script.element = ElementProps{.name = "Body", .pid = kPid};
    script.document = std::move(text);
    sim_.a11y().script(script);
  }
  void setting(std::string_view key, std::string_view value) {
    ASSERT_TRUE(storage::write_setting(settings_, key, value).has_value());
  }
  void step(Reason reason = Reason::Interval) {
    run_work_snapshot_capture_step(repo(), state_, capturer_, reason, load_work_snapshot_capture_config(settings_));
  }
  std::vector<WorkSnapshotGroup> groups() { return list_recent_work_snapshots(repo(), 0).value(); }

  platform::sim::SimDesktop sim_;
  storage::SettingsRepository settings_ =
      std::move(*storage::open_settings_repository(dir_ / "marlovent.sqlite3", clock_));
  WorkSnapshotCapturer capturer_{sim_.platform(), dir_ / "ocr-temp"};
  WorkSnapshotWorkerState state_;
  platform::Wnd window_;
};

TEST_F(CaptureWorkerTest, SavesTheFieldThenMarksItWhenItShrinks) {
  step();
  auto saved = groups();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].latest_content_length, 500);
  EXPECT_FALSE(saved[0].is_likely_lost);
  ASSERT_TRUE(state_.previous.has_value());
  EXPECT_EQ(state_.previous->content_length, 500u);

  // The same text again reaches no store: nothing new, nothing marked.
  step();
  EXPECT_EQ(groups()[0].version_count, 1);

  type(test_support::letters(20));
  step();
  saved = groups();
  EXPECT_TRUE(saved[0].is_likely_lost);
  EXPECT_EQ(state_.marked_group, saved[0].id);
  EXPECT_EQ(saved[0].version_count, 2);
}

TEST_F(CaptureWorkerTest, LeavingALongFieldForAnotherMarksIt) {
  step();
  SimA11yScript other;
  other.element = ElementProps{.name = "Search", .pid = kPid};
  other.document = "something else entirely";
  sim_.a11y().script(other);
  step(Reason::FocusLost);
  const auto saved = groups();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_FALSE(saved[0].is_likely_lost);
  EXPECT_TRUE(saved[1].is_likely_lost);
}

TEST_F(CaptureWorkerTest, TheFieldsOwnWindowNamesTheGroupNotADialogInFront) {
  // A save prompt of the editor comes to the front while the editor's text
  // view still holds the focus the accessibility API reports.
  const platform::Wnd prompt = sim_.windows().add_window({.pid = kPid, .title = "変更の保存", .rect = {5, 5, 20, 10}});
  sim_.windows().activate(prompt);
  struct Case {
    std::optional<std::string> field_window;
    std::optional<std::string> group_title;
    std::optional<std::string_view> failure;
  };
  const Case cases[] = {
      {"*draft.txt - Mousepad", "*draft.txt - Mousepad", std::nullopt},
      // Nothing told: the window in front, as before.
      {std::nullopt, "変更の保存", std::nullopt},
      {"   ", "変更の保存", std::nullopt},
      // The field's own window meets the skip rules as well.
      {"Online banking - Chromium", std::nullopt, capture_failure::kExcludedWindow},
  };
  for (const auto& c : cases) {
    SimA11yScript script;
    script.element = ElementProps{.name = "Body", .pid = kPid, .window_title = c.field_window};
    script.document = test_support::letters(40);
    sim_.a11y().script(script);
    const auto result = capturer_.capture_active_work_snapshot(std::nullopt);
    EXPECT_EQ(result.failure_reason, c.failure) << c.field_window.value_or("(none)");
    if (c.group_title) {
      EXPECT_EQ(result.window_title, c.group_title);
    }
  }
}

TEST_F(CaptureWorkerTest, AFieldLeftIsKeptUnderItsOwnWindowBeforeTheOneInFront) {
  // The user typed into an editor and switched to a terminal before any
  // interval passed: the terminal is in front and has no readable field.
  constexpr std::uint32_t kEditorPid = 91;
  constexpr std::uint32_t kTerminalPid = 92;
  sim_.processes().set_image_path(kEditorPid, "/usr/bin/mousepad");
  sim_.processes().set_image_path(kTerminalPid, "/usr/bin/xterm");
  sim_.windows().activate(sim_.windows().add_window({.pid = kTerminalPid, .title = "bash", .rect = {0, 0, 9, 9}}));
  struct Case {
    const char* what;
    ElementProps left;
    std::string text;
    bool kept;
    // Still holding the accessible focus, as a browser leaves its field.
    bool still_focused = false;
  };
  const std::string typed = test_support::letters(60);
  const Case cases[] = {
      {"editor field", {.name = "Body", .pid = kEditorPid, .window_title = "draft.txt - Mousepad"}, typed, true},
      {"password field", {.name = "Key", .is_password = true, .pid = kEditorPid, .window_title = "Unlock"}, typed,
       false},
      {"excluded application", {.name = "Body", .pid = kPid, .window_title = "notes"}, typed, false},
      {"our own window", {.name = "Search", .pid = sim_.processes().self_pid(), .window_title = "x"}, typed, false},
      {"private window", {.name = "Body", .pid = kEditorPid, .window_title = "Private Browsing"}, typed, false},
      {"process unknown", {.name = "Body", .window_title = "draft.txt - Mousepad"}, typed, false},
      {"too short", {.name = "Body", .pid = kEditorPid, .window_title = "short.txt"}, "hi", false},
      {"still focused", {.name = "Body", .pid = kEditorPid, .window_title = "draft.txt - Mousepad"}, typed, true,
       true},
      {"still focused password", {.name = "Key", .is_password = true, .pid = kEditorPid, .window_title = "Unlock"},
       typed, false, true},
  };
  setting("input_rescue_excluded_apps", R"(["notepad"])");
  for (const auto& c : cases) {
    ASSERT_TRUE(delete_all_work_snapshots(repo()).has_value());
    state_ = {};
    SimA11yScript script;
    if (c.still_focused) {
      script.element = c.left;
      script.document = c.text;
    } else {
      script.left.push_back({c.left, c.text});
    }
    sim_.a11y().script(script);
    step(Reason::WindowChanged);
    step();
    const auto saved = groups();
    ASSERT_EQ(saved.size(), c.kept ? 1u : 0u) << c.what;
    if (!c.kept) continue;
    EXPECT_EQ(saved[0].app_key, "mousepad") << c.what;
    EXPECT_EQ(saved[0].window_title, c.left.window_title) << c.what;
    EXPECT_EQ(saved[0].latest_capture_reason, "focus_lost") << c.what;
    EXPECT_EQ(saved[0].latest_content_length, 60) << c.what;
    EXPECT_EQ(saved[0].version_count, 1) << c.what;
  }
}

TEST_F(CaptureWorkerTest, EachFieldLeftIsReadOnceAndBecomesThePreviousCapture) {
  sim_.processes().set_image_path(93, "/usr/bin/gedit");
  SimA11yScript script;
  // Two fields left in turn; the focus is now in a short search field of
  // the editor, which the long draft left for it is measured against.
  script.left.push_back({ElementProps{.name = "Title", .pid = 93, .window_title = "A"}, test_support::letters(30)});
  script.left.push_back({ElementProps{.name = "Body", .pid = 93, .window_title = "A"}, test_support::letters(300)});
  script.element = ElementProps{.name = "Find", .pid = kPid};
  script.document = "needle in it";
  sim_.a11y().script(script);
  step(Reason::FocusLost);
  auto saved = groups();
  ASSERT_EQ(saved.size(), 3u);
  const auto body = std::ranges::find(saved, std::optional<std::string>("Body"), &WorkSnapshotGroup::field_hint);
  ASSERT_NE(body, saved.end());
  EXPECT_TRUE(body->is_likely_lost);
  // Nothing is left any more: a second step reads only the focused field.
  const auto reads = sim_.a11y().document_requests().size();
  step();
  EXPECT_EQ(sim_.a11y().document_requests().size(), reads + 1);
  EXPECT_EQ(groups().size(), 3u);
}

TEST_F(CaptureWorkerTest, SwitchedOffItCapturesNothing) {
  setting("input_rescue_enabled", "false");
  step(Reason::Paste);
  EXPECT_TRUE(groups().empty());
  EXPECT_TRUE(sim_.a11y().document_requests().empty());
}

TEST_F(CaptureWorkerTest, AHangingReadSavesNothingAndStartsNoSecondThread) {
  sim_.a11y().hang().close();
  auto first = std::async(std::launch::async, [&] { step(); });
  sim_.a11y().hang().wait_for_waiting(1);
  sim_.clock().advance_ms(700);
  first.get();
  step();  // answers "timeout" at once
  EXPECT_EQ(sim_.a11y().hang().waiting(), 1);
  EXPECT_TRUE(groups().empty());
}

TEST_F(CaptureWorkerTest, ShortTextOfAnIncludedAppFallsBackToScreenOcrOncePerInterval) {
  setting("input_rescue_screen_ocr_enabled", "true");
  setting("input_rescue_screen_ocr_included_apps", R"(["notepad"])");
  setting("input_rescue_screen_ocr_interval_seconds", "30");
  sim_.ocr().set_default(std::string("INVOICE 2024 total due"));
  type("short");
  step();
  ASSERT_EQ(sim_.ocr().calls().size(), 1u);
  auto saved = groups();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].field_hint, "screen OCR");
  EXPECT_EQ(saved[0].latest_capture_reason, "screen_ocr");

  sim_.clock().advance_ms(10'000);
  step();
  EXPECT_EQ(sim_.ocr().calls().size(), 1u);
  sim_.clock().advance_ms(20'000);
  step();
  EXPECT_EQ(sim_.ocr().calls().size(), 2u);
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "ocr-temp"));
}

TEST_F(CaptureWorkerTest, PasswordFieldsAndExcludedAppsNeverGetScreenOcr) {
  setting("input_rescue_screen_ocr_enabled", "true");
  setting("input_rescue_screen_ocr_included_apps", R"(["notepad"])");
  SimA11yScript password;
  password.element = ElementProps{.name = "Password", .pid = kPid};
  sim_.a11y().script(password);
  step();
  // A field without text in an excluded application.
  setting("input_rescue_excluded_apps", R"(["Notepad"])");
  SimA11yScript empty;
  empty.element = ElementProps{.name = "Body", .pid = kPid};
  sim_.a11y().script(empty);
  step();
  EXPECT_TRUE(sim_.ocr().calls().empty());
}

TEST_F(CaptureWorkerTest, ACycleRunsOneStepPerQueuedTriggerAndOnTheInterval) {
  WorkSnapshotTriggerChannel channel;
  std::stop_source stop;
  for (int i = 0; i < 3; ++i) channel.send(Reason::FocusLost);
  ASSERT_TRUE(run_work_snapshot_cycle(repo(), settings_, capturer_, channel, state_, stop.get_token()));
  EXPECT_EQ(sim_.a11y().document_requests().size(), 3u);

  // Nothing queued: the cycle waits for the interval (5 s by default).
  auto cycle = std::async(std::launch::async, [&] {
    return run_work_snapshot_cycle(repo(), settings_, capturer_, channel, state_, stop.get_token());
  });
  while (!channel.receiver_waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  sim_.clock().advance_ms(4999);
  EXPECT_EQ(cycle.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
  sim_.clock().advance_ms(1);
  EXPECT_TRUE(cycle.get());
  EXPECT_EQ(sim_.a11y().document_requests().size(), 4u);

  channel.close();
  EXPECT_FALSE(run_work_snapshot_cycle(repo(), settings_, capturer_, channel, state_, stop.get_token()));
}

// While the accessibility API tells of changes, an unchanged field is never
// read on the interval: its capture would only give what is saved already.
TEST_F(CaptureWorkerTest, TheIntervalWaitsForAChangeAndStartsAtTheFirstOne) {
  state_.changes_told = true;
  WorkSnapshotTriggerChannel channel;
  std::stop_source stop;
  const auto cycle = [&] {
    return std::async(std::launch::async, [&] {
      return run_work_snapshot_cycle(repo(), settings_, capturer_, channel, state_, stop.get_token());
    });
  };
  const auto wait_for_receiver = [&] {
    while (!channel.receiver_waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };

  // Nothing told: an hour passes without a read.
  auto waiting = cycle();
  wait_for_receiver();
  sim_.clock().advance_ms(3'600'000);
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
  // A burst of changes ends the wait once, and still reads nothing.
  channel.changed();
  channel.changed();
  EXPECT_TRUE(waiting.get());
  EXPECT_TRUE(sim_.a11y().document_requests().empty());

  // The interval runs from the first change: the later ones do not move it.
  sim_.clock().advance_ms(2000);
  channel.changed();
  EXPECT_TRUE(cycle().get());
  auto due = cycle();
  wait_for_receiver();
  sim_.clock().advance_ms(2999);
  EXPECT_EQ(due.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
  sim_.clock().advance_ms(1);
  EXPECT_TRUE(due.get());
  EXPECT_EQ(sim_.a11y().document_requests().size(), 1u);
  EXPECT_EQ(groups().size(), 1u);

  // Read, the field is quiet again until the next change.
  auto quiet = cycle();
  wait_for_receiver();
  sim_.clock().advance_ms(60'000);
  EXPECT_EQ(quiet.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
  channel.send(Reason::Paste);
  EXPECT_TRUE(quiet.get());
  EXPECT_EQ(sim_.a11y().document_requests().size(), 2u);
  EXPECT_FALSE(state_.interval_due.has_value());
}

TEST_F(CaptureWorkerTest, ScreenOcrAndAReadThatTimedOutKeepTheIntervalRunning) {
  state_.changes_told = true;
  WorkSnapshotTriggerChannel channel;
  std::stop_source stop;
  // A hanging read: the next one answers "timeout" at once.
  sim_.a11y().hang().close();
  auto hanging = std::async(std::launch::async, [&] { step(); });
  sim_.a11y().hang().wait_for_waiting(1);
  sim_.clock().advance_ms(700);
  hanging.get();
  channel.send(Reason::Enter);
  ASSERT_TRUE(run_work_snapshot_cycle(repo(), settings_, capturer_, channel, state_, stop.get_token()));
  ASSERT_TRUE(state_.interval_due.has_value());
  EXPECT_EQ(state_.interval_due->ns, sim_.clock().mono().ns + 5'000'000'000);
  // Time-outs one after another space the reads out, up to sixteen intervals.
  const struct {
    std::uint32_t in_a_row;
    std::int64_t seconds;
  } retries[] = {{1, 5}, {2, 10}, {3, 20}, {5, 80}, {40, 80}};
  for (const auto& retry : retries) {
    const auto due = timed_out_read_retry(default_capture_config(), core::Mono{0}, retry.in_a_row);
    ASSERT_TRUE(due.has_value());
    EXPECT_EQ(due->ns, retry.seconds * 1'000'000'000) << retry.in_a_row;
  }

  WorkSnapshotCaptureConfig ocr = default_capture_config();
  ocr.screen_ocr_enabled = true;
  EXPECT_TRUE(interval_waits_for_change(ocr, true));
  ocr.screen_ocr_included_apps = {"notepad"};
  EXPECT_FALSE(interval_waits_for_change(ocr, true));
  EXPECT_FALSE(interval_waits_for_change(default_capture_config(), false));
}

TEST(CaptureWaitDeadline, TheIntervalWhileOnNoneWhileOffOrPastTheClock) {
  WorkSnapshotCaptureConfig on = default_capture_config();
  WorkSnapshotCaptureConfig off = on;
  off.enabled = false;
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const struct {
    const WorkSnapshotCaptureConfig* config;
    std::int64_t now;
    std::optional<std::int64_t> deadline;
  } cases[] = {
      {&on, 1'000, 1'000 + 5'000'000'000},
      {&on, max - 5'000'000'000, max},
      {&on, max - 4'999'999'999, std::nullopt},
      {&off, 1'000, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto deadline = capture_wait_deadline(*c.config, core::Mono{c.now});
    EXPECT_EQ(deadline ? std::optional(deadline->ns) : std::nullopt, c.deadline) << c.config->enabled << " " << c.now;
  }
}

TEST_F(CaptureWorkerTest, SwitchedOffACycleEndsOnAWakeWithoutCapturingAndOnAnIntervalOnceOn) {
  setting("input_rescue_enabled", "false");
  WorkSnapshotTriggerChannel channel;
  std::stop_source stop;
  // A wake sent before the worker waits is kept for its wait.
  channel.wake();
  channel.wake();
  EXPECT_TRUE(run_work_snapshot_cycle(repo(), settings_, capturer_, channel, state_, stop.get_token()));
  EXPECT_TRUE(sim_.a11y().document_requests().empty());

  // Switched off, a trigger still ends the wait, and still captures nothing.
  channel.send(Reason::Paste);
  EXPECT_TRUE(run_work_snapshot_cycle(repo(), settings_, capturer_, channel, state_, stop.get_token()));
  EXPECT_TRUE(sim_.a11y().document_requests().empty());

  // The two wakes gave one: the next wait needs a new one.
  setting("input_rescue_enabled", "true");
  auto cycle = std::async(std::launch::async, [&] {
    return run_work_snapshot_cycle(repo(), settings_, capturer_, channel, state_, stop.get_token());
  });
  while (!channel.receiver_waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  sim_.clock().advance_ms(5000);
  EXPECT_TRUE(cycle.get());
  EXPECT_EQ(sim_.a11y().document_requests().size(), 1u);
}

TEST(TriggerChannel, AWakeEndsAWaitWithoutADeadlineAndAClosedChannelIgnoresIt) {
  core::VirtualClock clock;
  WorkSnapshotTriggerChannel channel;
  auto waiting = std::async(std::launch::async, [&] { return channel.receive_until(clock, std::nullopt, {}); });
  while (!channel.receiver_waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  channel.wake();
  EXPECT_EQ(waiting.get().outcome, WorkSnapshotTriggerChannel::Outcome::Woken);
  // A trigger queued with a wake comes first; the wake follows.
  channel.wake();
  channel.send(Reason::Enter);
  EXPECT_EQ(channel.receive_until(clock, clock.mono(), {}).outcome, WorkSnapshotTriggerChannel::Outcome::Trigger);
  EXPECT_EQ(channel.receive_until(clock, clock.mono(), {}).outcome, WorkSnapshotTriggerChannel::Outcome::Woken);
  channel.close();
  channel.wake();
  EXPECT_EQ(channel.receive_until(clock, clock.mono(), {}).outcome, WorkSnapshotTriggerChannel::Outcome::Closed);
}

TEST(TriggerChannel, DeliversEveryTriggerInOrder) {
  core::VirtualClock clock;
  WorkSnapshotTriggerChannel channel;
  for (int i = 0; i < 10; ++i) channel.send(static_cast<Reason>(i % 5));
  for (int i = 0; i < 10; ++i) {
    const auto received = channel.receive_until(clock, clock.mono(), {});
    ASSERT_EQ(received.outcome, WorkSnapshotTriggerChannel::Outcome::Trigger);
    EXPECT_EQ(received.reason, static_cast<Reason>(i % 5));
  }
  EXPECT_EQ(channel.receive_until(clock, clock.mono(), {}).outcome, WorkSnapshotTriggerChannel::Outcome::Deadline);
}

TEST(TriggerChannel, SendingWithoutAWorkerDoesNothing) {
  ASSERT_FALSE(work_snapshot_trigger_sender_installed());
  send_work_snapshot_trigger(Reason::Paste);
  wake_work_snapshot_worker();
  auto channel = std::make_shared<WorkSnapshotTriggerChannel>();
  ASSERT_TRUE(install_work_snapshot_trigger_sender(channel));
  EXPECT_FALSE(install_work_snapshot_trigger_sender(std::make_shared<WorkSnapshotTriggerChannel>()));
  send_work_snapshot_trigger(Reason::Enter);
  wake_work_snapshot_worker();
  clear_work_snapshot_trigger_sender(channel);
  send_work_snapshot_trigger(Reason::Paste);
  EXPECT_EQ(channel->try_receive(), Reason::Enter);
  EXPECT_EQ(channel->try_receive(), std::nullopt);
  core::VirtualClock clock;
  EXPECT_EQ(channel->receive_until(clock, clock.mono(), {}).outcome, WorkSnapshotTriggerChannel::Outcome::Woken);
}

}  // namespace
}  // namespace marlovent::rescue
