#pragma once

// What one input-rescue capture found: the window it read, the field and
// either the text or why there is none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/record_fields.h"

namespace marlovent::rescue {

inline constexpr std::size_t CAPTURE_MAX_CONTENT_CHARS = 100'000;
inline constexpr std::size_t WINDOW_TITLE_MAX_CHARS = 180;

// The failure reasons, as the result carries them.
namespace capture_failure {
inline constexpr std::string_view kNoActiveWindow = "no_active_window";
inline constexpr std::string_view kExcludedSourceApp = "excluded_source_app";
inline constexpr std::string_view kExcludedWindow = "excluded_window";
inline constexpr std::string_view kPasswordField = "password_field";
inline constexpr std::string_view kUiaUnavailable = "uia_unavailable";
inline constexpr std::string_view kNoFocusedElement = "no_focused_element";
inline constexpr std::string_view kTextUnavailable = "text_unavailable";
inline constexpr std::string_view kEmptyContent = "empty_content";
inline constexpr std::string_view kTimeout = "timeout";
inline constexpr std::string_view kScreenOcrWindowUnavailable = "screen_ocr_window_unavailable";
inline constexpr std::string_view kScreenOcrWindowTooLarge = "screen_ocr_window_too_large";
inline constexpr std::string_view kScreenOcrUnavailable = "screen_ocr_unavailable";
inline constexpr std::string_view kScreenOcrImageUnavailable = "screen_ocr_image_unavailable";
inline constexpr std::string_view kScreenOcrTimeout = "screen_ocr_timeout";
}  // namespace capture_failure

// What is known of the foreground window; every field optional.
struct WindowSourceInfo {
  std::optional<std::string> app_key;
  std::optional<std::string> app_name;
  std::optional<std::string> process_name;
  std::optional<std::string> window_title;
  friend bool operator==(const WindowSourceInfo&, const WindowSourceInfo&) = default;
};

// The focused element's properties, texts already through the capture-text
// conversion.
struct FocusedElementInfo {
  std::optional<std::string> name;
  std::optional<std::string> class_name;
  std::optional<std::string> localized_control_type;
  std::optional<std::int32_t> control_type;
  bool is_password = false;
  friend bool operator==(const FocusedElementInfo&, const FocusedElementInfo&) = default;
};

struct WorkSnapshotCaptureResult {
  bool captured = false;
  std::optional<std::string> app_key;
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  std::optional<std::string> field_hint;
  std::optional<std::string> content;
  std::optional<std::string> failure_reason;
  friend bool operator==(const WorkSnapshotCaptureResult&, const WorkSnapshotCaptureResult&) = default;
};

constexpr auto describe(const WorkSnapshotCaptureResult*) {
  return core::record(
      "WorkSnapshotCaptureResult",
      core::field("captured", &WorkSnapshotCaptureResult::captured),
      core::field("appKey", &WorkSnapshotCaptureResult::app_key),
      core::field("appName", &WorkSnapshotCaptureResult::app_name),
      core::field("windowTitle", &WorkSnapshotCaptureResult::window_title),
      core::field("fieldHint", &WorkSnapshotCaptureResult::field_hint),
      core::field("content", &WorkSnapshotCaptureResult::content),
      core::field("failureReason", &WorkSnapshotCaptureResult::failure_reason));
}

core::Json to_json_value(const WorkSnapshotCaptureResult& result);

// Every field null but the reason: nothing was read (no window, time-out).
WorkSnapshotCaptureResult bare_failure(std::string_view reason);

}  // namespace marlovent::rescue
