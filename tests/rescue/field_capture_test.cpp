// Capturing the focused field and the screen of the foreground window on
// the sim desktop: what each outcome reports, how long a caller waits, and
// that a hung capture never gets company.
#include "rescue/field_capture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/sim/sim_desktop.h"
#include "support/temp_dir.h"

namespace marlovent::rescue {
namespace {

using platform::ElementProps;
using platform::sim::SimA11yScript;

constexpr std::uint32_t kNotepadPid = 77;

class FieldCaptureTest : public ::testing::Test {
 protected:
  FieldCaptureTest() {
    sim_.processes().set_image_path(kNotepadPid, "C:\\Windows\\System32\\notepad.exe");
    window_ = open_window(kNotepadPid, "Draft - Notepad", {10, 20, 50, 40});
    script_field(std::string("typed text"));
  }
  ~FieldCaptureTest() override {
    sim_.a11y().hang().open();
    sim_.ocr().hang().open();
    wait_idle();
  }

  platform::Wnd open_window(std::uint32_t pid, std::string title, platform::Rect rect) {
    const auto window = sim_.windows().add_window({.pid = pid, .title = std::move(title), .rect = rect});
    sim_.windows().activate(window);
    return window;
  }
  void script_field(std::optional<std::string> value, std::optional<std::string> document = std::nullopt,
                    std::optional<std::uint32_t> pid = kNotepadPid) {
    SimA11yScript script;
    script.element = ElementProps{.name = "Body", .localized_control_type = "edit", .pid = pid};
    script.value = std::move(value);
    script.document = std::move(document);
    sim_.a11y().script(script);
  }
  void wait_idle() {
    while (capturer_.focused_lane_busy() || capturer_.screen_lane_busy()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // With the field hung, the caller must answer "timeout" exactly when the
  // clock reaches `expected_ms`, not a millisecond earlier.
  void expect_wait(std::optional<std::uint64_t> timeout, std::int64_t expected_ms) {
    sim_.a11y().hang().close();
    auto answer = std::async(std::launch::async, [&] { return capturer_.capture_active_work_snapshot(timeout); });
    sim_.a11y().hang().wait_for_waiting(1);
    sim_.clock().advance_ms(expected_ms - 1);
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(60)), std::future_status::timeout) << expected_ms;
    sim_.clock().advance_ms(1);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), bare_failure("timeout"));
    sim_.a11y().hang().open();
    wait_idle();
  }
  WorkSnapshotCaptureResult capture() { return capturer_.capture_active_work_snapshot(std::nullopt); }
  WorkSnapshotCaptureResult screen() { return capturer_.capture_screen_ocr_with_timeout(std::nullopt); }
  std::vector<std::string> temp_files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  platform::sim::SimDesktop sim_;
  test_support::TempDir temp_;
  WorkSnapshotCapturer capturer_{sim_.platform(), temp_.path()};
  platform::Wnd window_;
};

TEST_F(FieldCaptureTest, ReadsTheFocusedFieldWithItsSource) {
  const auto result = capture();
  EXPECT_EQ(result, (WorkSnapshotCaptureResult{true, "notepad", "Notepad", "Draft - Notepad", "Body / edit",
                                               "typed text", std::nullopt}));
  EXPECT_EQ(to_json_value(result).dump(),
            R"({"captured":true,"appKey":"notepad","appName":"Notepad","windowTitle":"Draft - Notepad",)"
            R"("fieldHint":"Body / edit","content":"typed text","failureReason":null})");
}

TEST_F(FieldCaptureTest, FallsBackFromValueToTheDocumentToTheLegacyValue) {
  script_field(std::string("   "), std::string("from the document"));
  EXPECT_EQ(capture().content, "from the document");
  EXPECT_EQ(sim_.a11y().document_requests(), std::vector<std::size_t>{100'001});
  SimA11yScript legacy;
  legacy.element = ElementProps{.name = "Body", .pid = kNotepadPid};
  legacy.legacy = "legacy text";
  sim_.a11y().script(legacy);
  EXPECT_EQ(capture().content, "legacy text");
  script_field(std::string(" \n "));
  const auto none = capture();
  EXPECT_EQ(none.failure_reason, "text_unavailable");
  EXPECT_EQ(none.field_hint, "Body / edit");
}

TEST_F(FieldCaptureTest, ReportsWhyNothingWasRead) {
  script_field(std::string("text"), std::nullopt, 999);
  EXPECT_EQ(capture().failure_reason, "no_focused_element");  // another process's element

  SimA11yScript unfocused;
  sim_.a11y().script(unfocused);
  const auto none = capture();
  EXPECT_EQ(none.failure_reason, "no_focused_element");
  EXPECT_EQ(none.app_key, "notepad");
  EXPECT_EQ(none.field_hint, std::nullopt);

  unfocused.unavailable = true;
  sim_.a11y().script(unfocused);
  EXPECT_EQ(capture().failure_reason, "uia_unavailable");

  SimA11yScript password;
  password.element = ElementProps{.name = "PIN", .localized_control_type = "パスワード", .pid = kNotepadPid};
  password.value = "secret";
  sim_.a11y().script(password);
  const auto refused = capture();
  EXPECT_EQ(refused.failure_reason, "password_field");
  EXPECT_EQ(refused.content, std::nullopt);
  EXPECT_EQ(refused.field_hint, "PIN / パスワード");

  sim_.windows().close_window(window_);
  EXPECT_EQ(capture(), bare_failure("no_active_window"));
}

TEST_F(FieldCaptureTest, SkippedWindowsAreNeverAskedForTheirElement) {
  // A hung accessibility call would answer "timeout": these never reach it.
  sim_.a11y().hang().close();
  sim_.windows().set_title(window_, "My BANK - Notepad");
  const auto bank = capture();
  EXPECT_EQ(bank, (WorkSnapshotCaptureResult{false, "notepad", "Notepad", "My BANK - Notepad", std::nullopt,
                                             std::nullopt, "excluded_window"}));
  open_window(sim_.processes().self_pid(), "Marlovent", {0, 0, 10, 10});
  EXPECT_EQ(capture().failure_reason, "excluded_source_app");
  sim_.processes().set_image_path(90, "C:\\Program Files\\WindowsApps\\WindowsTerminal.exe");
  open_window(90, "pwsh", {0, 0, 10, 10});
  EXPECT_EQ(capture().failure_reason, "excluded_source_app");
  EXPECT_EQ(sim_.a11y().hang().waiting(), 0);
}

TEST_F(FieldCaptureTest, OurOwnWindowInFrontIsNeverAskedForTheFieldBehindIt) {
  // Our page's field lives in a web process of ours, under another pid.
  constexpr std::uint32_t kWebProcessPid = 5000;
  sim_.processes().set_image_path(kWebProcessPid, "/usr/lib/webkit/WebKitWebProcess");
  script_field(std::string("our own search text"), std::nullopt, kWebProcessPid);
  open_window(sim_.processes().self_pid(), "Marlovent", {0, 0, 10, 10});
  const auto behind = capturer_.capture_focus_behind_work_snapshot(700);
  EXPECT_FALSE(behind.captured);
  EXPECT_EQ(behind.failure_reason, "no_focused_element");
  EXPECT_TRUE(sim_.a11y().document_requests().empty());
}

TEST_F(FieldCaptureTest, AFieldOfOurWebProcessIsNeverRescuedWhateverWindowIsInFront) {
  // The settings search field keeps the focus while the window in front
  // is another program's: the field still belongs to our page.
  constexpr std::uint32_t kWebProcessPid = 5000;
  sim_.processes().set_image_path(kWebProcessPid, "/usr/lib/webkit/WebKitWebProcess");
  sim_.processes().add_own_child(kWebProcessPid);
  script_field(std::string("Search expansion"), std::nullopt, kWebProcessPid);
  const auto behind = capturer_.capture_focus_behind_work_snapshot(700);
  EXPECT_FALSE(behind.captured);
  EXPECT_EQ(behind.failure_reason, "excluded_source_app");
}

TEST_F(FieldCaptureTest, CallersWaitTheClampedTimeOut) {
  expect_wait(50, 100);
  expect_wait(std::nullopt, 700);
  expect_wait(10'000, 3000);
}

TEST_F(FieldCaptureTest, AHungCaptureMakesTheNextAnswerAtOnceWithoutAThread) {
  sim_.a11y().hang().close();
  auto first = std::async(std::launch::async, [&] { return capturer_.capture_active_work_snapshot(100); });
  sim_.a11y().hang().wait_for_waiting(1);
  sim_.clock().advance_ms(100);
  EXPECT_EQ(first.get(), bare_failure("timeout"));
  // The first thread still hangs: the second call starts none.
  EXPECT_EQ(capturer_.capture_active_work_snapshot(3000), bare_failure("timeout"));
  EXPECT_EQ(sim_.a11y().hang().waiting(), 1);
  sim_.a11y().hang().open();
  wait_idle();
  EXPECT_TRUE(capture().captured);
}

TEST_F(FieldCaptureTest, ScreenOcrRecognisesTheWindowAreaThroughATemporaryPng) {
  platform::Rgba pixels{100, 100, std::vector<std::uint8_t>(100 * 100 * 4, 200)};
  sim_.screen().set_screen(pixels);
  sim_.ocr().set_default(std::string("INVOICE 2024\n"));
  const auto result = screen();
  EXPECT_EQ(result, (WorkSnapshotCaptureResult{true, "notepad", "Notepad", "Draft - Notepad", "screen OCR",
                                               "INVOICE 2024\n", std::nullopt}));
  EXPECT_EQ(sim_.screen().requests(), (std::vector<platform::Rect>{{10, 20, 50, 40}}));
  const auto calls = sim_.ocr().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].file_existed);
  EXPECT_EQ(calls[0].path.parent_path(), temp_.path());
  const std::string name = calls[0].path.filename().string();
  EXPECT_TRUE(name.starts_with("marlovent-screen-ocr-" + std::to_string(::getpid()) + "-")) << name;
  EXPECT_TRUE(name.ends_with(".png")) << name;
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(FieldCaptureTest, ScreenOcrFailuresLeaveNoFileBehind) {
  sim_.ocr().set_default(std::string(" \n\t"));
  EXPECT_EQ(screen().failure_reason, "empty_content");
  sim_.ocr().set_default(std::unexpected(platform::ImageOcrError::EngineUnavailable));
  EXPECT_EQ(screen().failure_reason, "screen_ocr_engine_unavailable");
  sim_.screen().fail(true);
  EXPECT_EQ(screen().failure_reason, "screen_ocr_unavailable");
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(FieldCaptureTest, ScreenOcrNeverCopiesASkippedOrOversizedWindow) {
  sim_.windows().set_title(window_, "Checkout - Notepad");
  EXPECT_EQ(screen().failure_reason, "excluded_window");
  sim_.windows().set_title(window_, "Draft");
  sim_.windows().set_rect(window_, {0, 0, 5000, 4000});
  EXPECT_EQ(screen().failure_reason, "screen_ocr_window_too_large");
  sim_.windows().set_rect(window_, {10, 10, 10, 50});
  EXPECT_EQ(screen().failure_reason, "screen_ocr_window_unavailable");
  EXPECT_TRUE(sim_.screen().requests().empty());
  EXPECT_TRUE(sim_.ocr().calls().empty());
}

TEST_F(FieldCaptureTest, ScreenOcrTimesOutAndItsThreadStillRemovesTheFile) {
  sim_.ocr().hang().close();
  auto answer = std::async(std::launch::async, [&] { return capturer_.capture_screen_ocr_with_timeout(500); });
  sim_.ocr().hang().wait_for_waiting(1);
  EXPECT_EQ(temp_files().size(), 1u);
  sim_.clock().advance_ms(1000);
  EXPECT_EQ(answer.get(), bare_failure("screen_ocr_timeout"));
  EXPECT_EQ(capturer_.capture_screen_ocr_with_timeout(std::nullopt), bare_failure("screen_ocr_timeout"));
  sim_.ocr().hang().open();
  wait_idle();
  EXPECT_TRUE(temp_files().empty());
}

TEST(ScreenOcrFolder, IsOursAndClosedToOthers) {
  const auto dir = screen_ocr_temp_dir();
  ASSERT_TRUE(dir.has_value());
  struct stat info {};
  ASSERT_EQ(::lstat(dir->c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::getuid());
}

}  // namespace
}  // namespace marlovent::rescue
