#pragma once

// Reading the keyboard-focused field of the foreground window, and the
// screen OCR fallback for applications that expose no text.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "platform/platform.h"
#include "rescue/capture_lane.h"
#include "rescue/capture_result.h"

namespace marlovent::rescue {

inline constexpr std::int64_t SCREEN_OCR_MAX_WINDOW_PIXELS = 16'000'000;
inline constexpr std::uint32_t SCREEN_OCR_MAX_EDGE_PX = 2200;

// Runs on the calling thread and may block inside the accessibility API.
WorkSnapshotCaptureResult capture_focused_element_text(const platform::Platform& platform);

// The same for the oldest text field the focus left (each is handed out
// once), named by its own process and window rather than the window in
// front. "no_focused_element" with nothing else when no field is left.
WorkSnapshotCaptureResult capture_left_element_text(const platform::Platform& platform);

// The field that still holds the accessible focus while a window of
// another process is in front, one that reports no focus of its own (a
// terminal): the user left that field too. Read as above;
// "no_focused_element" with nothing else when the focus is in the window
// in front or nowhere.
WorkSnapshotCaptureResult capture_focus_behind_text(const platform::Platform& platform);

// Runs on the calling thread: screen copy, PNG file, OCR, file removed.
// Without a temporary folder no image can be written.
WorkSnapshotCaptureResult capture_foreground_window_screen_ocr(const platform::Platform& platform,
                                                               const std::optional<std::filesystem::path>& temp_dir);

// The size the screen copy is scaled to before OCR: fitted into 2200 × 2200
// with its aspect ratio kept, each side rounded and at least 1.
std::pair<std::uint32_t, std::uint32_t> screen_ocr_scaled_size(std::uint32_t width, std::uint32_t height);

// Clamped to 100..3,000 ms; 700 without one.
std::int64_t focused_capture_timeout_ms(std::optional<std::uint64_t> timeout_ms);
// Clamped to 1,000..10,000 ms; 5,000 without one.
std::int64_t screen_ocr_timeout_ms(std::optional<std::uint64_t> timeout_ms);

// Our per-user 0700 folder for screen OCR's temporary PNG in the system
// temporary folder; none when it cannot be made ours (another owner, a
// link, wider rights).
std::optional<std::filesystem::path> screen_ocr_temp_dir();

// The two capture lanes over one desktop, each with at most one capture
// outstanding. Shared by whoever captures (the worker, the command).
class WorkSnapshotCapturer {
 public:
  // Screen OCR writes into `temp_dir`, or into screen_ocr_temp_dir() as it
  // is at each capture when none is given.
  explicit WorkSnapshotCapturer(platform::Platform platform,
                                std::optional<std::filesystem::path> temp_dir = std::nullopt);

  WorkSnapshotCaptureResult capture_active_work_snapshot(std::optional<std::uint64_t> timeout_ms);
  // On the same lane as the focused field, with the same time-out.
  WorkSnapshotCaptureResult capture_left_work_snapshot(std::optional<std::uint64_t> timeout_ms);
  WorkSnapshotCaptureResult capture_focus_behind_work_snapshot(std::optional<std::uint64_t> timeout_ms);
  WorkSnapshotCaptureResult capture_screen_ocr_with_timeout(std::optional<std::uint64_t> timeout_ms);

  const platform::Platform& platform() const { return platform_; }
  bool focused_lane_busy() const { return focused_lane_.busy(); }
  bool screen_lane_busy() const { return screen_lane_.busy(); }

 private:
  platform::Platform platform_;
  std::optional<std::filesystem::path> temp_dir_;
  CaptureLane focused_lane_;
  CaptureLane screen_lane_;
};

}  // namespace marlovent::rescue
