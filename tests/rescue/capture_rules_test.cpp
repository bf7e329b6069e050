// The pure decisions of input rescue: naming the source, the field hint,
// the skip rules, the request builder, the likely-lost rule, the worker's
// clamps and the screen OCR scaling.
#include "rescue/capture_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "history/content_hash.h"
#include "history/store_fixture.h"
#include "rescue/capture_reason.h"
#include "rescue/capture_worker.h"
#include "rescue/field_capture.h"
#include "rescue/snapshot_request.h"

namespace marlovent::rescue {
namespace {

using Reason = WorkSnapshotCaptureReason;
using Skip = WorkSnapshotSkipReason;

TEST(CaptureReasons, ReadOnlyTheirExactWords) {
  EXPECT_EQ(capture_reason_from_str("window_changed").value(), Reason::WindowChanged);
  EXPECT_EQ(static_cast<int>(capture_reason_from_str("window_changed").value()), 4);
  for (const std::string bad : {"WINDOW_CHANGED", "", "focus lost", "focus-lost", "Interval", " paste"}) {
    EXPECT_FALSE(capture_reason_from_str(bad).has_value()) << bad;
  }
  for (std::size_t i = 0; i < CAPTURE_REASON_WORDS.size(); ++i) {
    EXPECT_EQ(capture_reason_text(static_cast<Reason>(i)), CAPTURE_REASON_WORDS[i]);
  }
  EXPECT_FALSE(core::JsonDecode<Reason>::decode(core::Json(4)).has_value());
  EXPECT_FALSE(core::JsonDecode<Reason>::decode(core::Json(nullptr)).has_value());
}

TEST(WindowSource, NamesTheProcessAndKeepsTheTitleShort) {
  const auto chrome = window_source_from(std::string("C:\\Program Files\\Google\\chrome.exe"), std::string("  Tab  "));
  EXPECT_EQ(chrome, (WindowSourceInfo{"chrome", "Google Chrome", "chrome.exe", "Tab"}));
  const auto other = window_source_from(std::string("/usr/bin/gedit"), test_support::letters(200));
  EXPECT_EQ(other.app_name, "gedit");
  EXPECT_EQ(other.window_title, test_support::letters(180));
  // A path ending in a separator names no process, but the title stays.
  const auto empty = window_source_from(std::string("C:\\Tools\\"), std::string("Title"));
  EXPECT_EQ(empty, (WindowSourceInfo{std::nullopt, std::nullopt, std::nullopt, "Title"}));
  EXPECT_EQ(window_source_from(std::nullopt, std::string("   ")), WindowSourceInfo{});
  EXPECT_EQ(app_display_name_for_key("MS-Teams.exe"), "Microsoft Teams");
}

TEST(FieldHint, JoinsNameAndTypeAndFallsBackToClassThenControlType) {
  struct Case {
    FocusedElementInfo element;
    std::optional<std::string> hint;
  };
  const std::vector<Case> cases = {
      {{"Message", "Edit", "edit box", 50004, false}, "Message / edit box"},
      {{"Edit", "X", "EDIT", 50004, false}, "Edit"},
      {{std::nullopt, "RichEdit", std::nullopt, 50004, false}, "RichEdit"},
      {{std::nullopt, std::nullopt, std::nullopt, 50004, false}, "control:50004"},
      {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, false}, std::nullopt},
      {{test_support::letters(130), std::nullopt, "type", std::nullopt, false}, test_support::letters(120)},
  };
  for (const auto& c : cases) EXPECT_EQ(build_field_hint(c.element), c.hint);
}

TEST(SkipRules, ExcludeSourcesWindowsAndPasswordFieldsInOrder) {
  struct Case {
    WindowSourceInfo source;
    std::optional<FocusedElementInfo> element;
    std::optional<std::string_view> reason;
  };
  const WindowSourceInfo notepad{"notepad", "Notepad", "notepad.exe", "Draft"};
  const FocusedElementInfo plain{"Body", std::nullopt, "edit", std::nullopt, false};
  const std::vector<Case> cases = {
      {notepad, plain, std::nullopt},
      {{"notepad", "Notepad", "notepad.exe", "My BaNk account"}, std::nullopt, "excluded_window"},
      {{"notepad", "Notepad", "notepad.exe", "Stripe Dashboard"}, std::nullopt, "excluded_window"},
      {{"notepad", "Notepad", "notepad.exe", "銀行振込"}, std::nullopt, "excluded_window"},
      {{"marlovent", "marlovent", "marlovent", "Marlovent"}, std::nullopt, "excluded_source_app"},
      {{"windowsterminal", "x", "WindowsTerminal.exe", "bank"}, std::nullopt, "excluded_source_app"},
      {{std::nullopt, std::nullopt, "KeePassXC.exe", std::nullopt}, std::nullopt, "excluded_source_app"},
      // Linux terminals, whatever the user's list says.
      {{"xterm", "xterm", "xterm", "user@host: ~"}, std::nullopt, "excluded_source_app"},
      {{"gnome-terminal-server", "gnome-terminal-server", "gnome-terminal-server", "~"}, std::nullopt,
       "excluded_source_app"},
      {{"konsole", "konsole", "konsole", "~"}, std::nullopt, "excluded_source_app"},
      {{"mousepad", "mousepad", "mousepad", "Draft"}, plain, std::nullopt},
      {notepad, FocusedElementInfo{"Body", std::nullopt, std::nullopt, std::nullopt, true}, "password_field"},
      {notepad, FocusedElementInfo{"Body", std::nullopt, "パスワード入力", std::nullopt, false}, "password_field"},
      {notepad, FocusedElementInfo{std::nullopt, "PassCodeBox", std::nullopt, std::nullopt, false}, "password_field"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(evaluate_capture_skip_reason(c.source, c.element ? &*c.element : nullptr), c.reason)
        << c.source.window_title.value_or("");
  }
}

TEST(CompleteCapture, CutsLongTextKeepsItsWhiteSpaceAndRefusesBlankText) {
  const WindowSourceInfo source{"notepad", "Notepad", "notepad.exe", "Draft"};
  const FocusedElementInfo element{"Body", std::nullopt, std::nullopt, std::nullopt, false};
  const std::string text = "  " + test_support::letters(150'000);
  const auto done = complete_work_snapshot_capture(source, element, text);
  EXPECT_TRUE(done.captured);
  EXPECT_EQ(done.content, text.substr(0, 100'000));
  EXPECT_EQ(done.field_hint, "Body");
  EXPECT_EQ(done.failure_reason, std::nullopt);
  const auto blank = complete_work_snapshot_capture(source, element, " \n ");
  EXPECT_EQ(blank.failure_reason, "empty_content");
  EXPECT_EQ(blank.content, std::nullopt);
  EXPECT_EQ(to_capture_text(std::string(" \r\n ")), std::nullopt);
}

WorkSnapshotCaptureResult captured(std::string content, std::string hint = "Body", std::string key = "notepad",
                                   std::string name = "Notepad") {
  WorkSnapshotCaptureResult result;
  result.captured = true;
  result.app_key = std::move(key);
  result.app_name = std::move(name);
  result.window_title = "Draft";
  result.field_hint = std::move(hint);
  result.content = std::move(content);
  return result;
}

std::optional<Skip> skip_of(const std::variant<BuiltWorkSnapshotRequest, Skip>& built) {
  if (const auto* skip = std::get_if<Skip>(&built)) return *skip;
  return std::nullopt;
}

TEST(RequestBuilder, SkipsInRuleOrderAndBuildsTheRest) {
  const std::vector<std::string> excluded = {"Google Chrome"};
  WorkSnapshotCaptureResult failed = captured("long enough text");
  failed.captured = false;
  EXPECT_EQ(skip_of(build_work_snapshot_request(failed, Reason::Interval, {}, excluded, 10)), Skip::NotCaptured);
  EXPECT_EQ(skip_of(build_work_snapshot_request(captured("long enough text", "Body", "chrome", "Google Chrome"),
                                                Reason::Interval, {}, excluded, 10)),
            Skip::ExcludedApp);
  WorkSnapshotCaptureResult contentless = captured("x");
  contentless.content.reset();
  EXPECT_EQ(skip_of(build_work_snapshot_request(contentless, Reason::Interval, {}, excluded, 10)), Skip::NoContent);
  EXPECT_EQ(skip_of(build_work_snapshot_request(captured("123456789"), Reason::Interval, {}, excluded, 10)),
            Skip::TooShort);
  EXPECT_EQ(skip_of(build_work_snapshot_request(captured("1234567890"), Reason::Interval, {}, excluded, 10)),
            std::nullopt);
  // Characters, not bytes: nine characters outside the BMP are 36 bytes.
  EXPECT_EQ(skip_of(build_work_snapshot_request(captured("😀😀😀😀😀😀😀😀😀"), Reason::Interval, {}, excluded, 10)),
            Skip::TooShort);
  EXPECT_EQ(skip_of(build_work_snapshot_request(captured(test_support::letters(100'001)), Reason::Interval, {},
                                                excluded, 10)),
            Skip::TooLong);
  EXPECT_EQ(skip_of(build_work_snapshot_request(captured("Authorization: Bearer abcdefghijklmnopqrstuvwxyz0123"),
                                                Reason::Interval, {}, excluded, 10)),
            Skip::SecretLike);

  const PreviousCapture previous{capture_identity(captured("same content here")),
                                 history::content_hash_hex("same content here"), 7, 17};
  EXPECT_EQ(skip_of(build_work_snapshot_request(captured("same content here"), Reason::Paste, previous, excluded, 10)),
            Skip::Unchanged);
  auto built =
      build_work_snapshot_request(captured("same content here", "Other"), Reason::Paste, previous, excluded, 10);
  ASSERT_TRUE(std::holds_alternative<BuiltWorkSnapshotRequest>(built));
  const auto& request = std::get<BuiltWorkSnapshotRequest>(built);
  EXPECT_EQ(request.request.capture_reason, Reason::Paste);
  EXPECT_EQ(request.request.sensitive_score, 0);
  EXPECT_FALSE(request.request.is_likely_lost);
  EXPECT_EQ(request.identity, std::string("notepad\x1f") + "Draft\x1fOther");
  EXPECT_EQ(request.content_length, 17u);
}

TEST(LikelyLost, MarksAShrunkenFieldOrALeftOneOnlyAfterLongText) {
  struct Case {
    std::uint64_t previous_chars;
    std::size_t new_chars;
    bool same_field;
    Reason reason;
    bool marks;
  };
  const std::vector<Case> cases = {
      {500, 20, true, Reason::Interval, true},      {500, 100, true, Reason::Paste, true},
      {500, 101, true, Reason::Interval, false},    {499, 100, true, Reason::Interval, false},
      {119, 1, true, Reason::FocusLost, false},     {120, 1, true, Reason::Interval, true},
      {200, 150, false, Reason::Paste, false},      {200, 150, false, Reason::Interval, false},
      {200, 150, false, Reason::FocusLost, true},   {200, 150, false, Reason::WindowChanged, true},
      {200, 150, false, Reason::BeforeClose, true}, {200, 150, true, Reason::FocusLost, false},
  };
  for (const auto& c : cases) {
    const PreviousCapture previous{capture_identity(captured("x")), "hash", 3, c.previous_chars};
    const auto result = captured(test_support::letters(c.new_chars), c.same_field ? "Body" : "Other field");
    EXPECT_EQ(is_previous_capture_likely_lost(previous, std::nullopt, result, c.reason), c.marks)
        << c.previous_chars << " then " << c.new_chars << " " << capture_reason_text(c.reason);
  }
  const PreviousCapture previous{capture_identity(captured("x")), "hash", 3, 500};
  // Not again while it is the group marked last; never for a failed capture.
  EXPECT_FALSE(is_previous_capture_likely_lost(previous, 3, captured("short"), Reason::Interval));
  EXPECT_TRUE(is_previous_capture_likely_lost(previous, 4, captured("short"), Reason::Interval));
  WorkSnapshotCaptureResult emptied = captured("");
  emptied.captured = false;
  emptied.content.reset();
  emptied.failure_reason = "text_unavailable";
  EXPECT_FALSE(is_previous_capture_likely_lost(previous, std::nullopt, emptied, Reason::FocusLost));
  EXPECT_FALSE(is_previous_capture_likely_lost(std::nullopt, std::nullopt, captured("short"), Reason::Interval));
}

TEST(WorkerConfig, ClampsEveryNumber) {
  settings::InputRescueSettings low;
  low.interval_seconds = 1;
  low.min_content_chars = 0;
  low.retention_days = 0;
  low.max_storage_mb = 0;
  low.screen_ocr_interval_seconds = 10;
  low.screen_ocr_retention_days = 0;
  low.screen_ocr_max_storage_mb = 0;
  const auto lowest = capture_config_from(low);
  EXPECT_EQ(lowest.interval, std::chrono::seconds(2));
  EXPECT_EQ(lowest.min_content_chars, 1u);
  EXPECT_EQ(lowest.retention_days, 1u);
  EXPECT_EQ(lowest.storage_budget, 1'048'576u);
  EXPECT_EQ(lowest.screen_ocr_interval, std::chrono::seconds(30));
  EXPECT_EQ(lowest.screen_ocr_retention_days, 1u);
  EXPECT_EQ(lowest.screen_ocr_storage_budget, 1'048'576u);

  settings::InputRescueSettings high = low;
  high.interval_seconds = 100;
  high.min_content_chars = 5000;
  high.retention_days = 1000;
  high.max_storage_mb = 20'000;
  high.screen_ocr_interval_seconds = 1000;
  high.screen_ocr_retention_days = 60;
  high.screen_ocr_max_storage_mb = 900;
  const auto highest = capture_config_from(high);
  EXPECT_EQ(highest.interval, std::chrono::seconds(60));
  EXPECT_EQ(highest.min_content_chars, 1000u);
  EXPECT_EQ(highest.retention_days, 365u);
  EXPECT_EQ(highest.storage_budget, 10'000ULL * 1'048'576ULL);
  EXPECT_EQ(highest.screen_ocr_interval, std::chrono::seconds(600));
  EXPECT_EQ(highest.screen_ocr_retention_days, 30u);
  EXPECT_EQ(highest.screen_ocr_storage_budget, 500ULL * 1'048'576ULL);

  const auto fallback = default_capture_config();
  EXPECT_EQ(fallback.storage_budget, 524'288'000u);
  EXPECT_EQ(fallback.screen_ocr_storage_budget, 52'428'800u);
  EXPECT_EQ(fallback.excluded_apps.size(), 13u);
  EXPECT_FALSE(fallback.screen_ocr_enabled);
}

TEST(ScreenOcrScaling, FitsTheLongerSideInto2200) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(screen_ocr_scaled_size(4000, 3000), (Size{2200, 1650}));
  EXPECT_EQ(screen_ocr_scaled_size(3000, 500), (Size{2200, 367}));
  EXPECT_EQ(screen_ocr_scaled_size(2200, 2200), (Size{2200, 2200}));
  EXPECT_EQ(screen_ocr_scaled_size(100000, 1), (Size{2200, 1}));
  EXPECT_EQ(focused_capture_timeout_ms(50), 100);
  EXPECT_EQ(focused_capture_timeout_ms(10'000), 3000);
  EXPECT_EQ(focused_capture_timeout_ms(std::nullopt), 700);
  EXPECT_EQ(screen_ocr_timeout_ms(500), 1000);
  EXPECT_EQ(screen_ocr_timeout_ms(60'000), 10'000);
  EXPECT_EQ(screen_ocr_timeout_ms(std::nullopt), 5000);
}

}  // namespace
}  // namespace marlovent::rescue
