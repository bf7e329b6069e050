#pragma once

// The capture-time decisions shared by the focused-field and screen OCR
// captures: naming the window's source, describing the field, the windows
// and fields never read, and packing an outcome into a result. Pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "platform/processes.h"
#include "rescue/capture_result.h"

namespace marlovent::rescue {

// Our own process's image name: the process table withholds our own path.
inline constexpr std::string_view OWN_PROCESS_NAME = "marlovent";

WindowSourceInfo read_window_source_info(platform::Desktop& desktop, platform::Processes& processes,
                                         platform::Wnd window);
// The same for a window known only by its process and title.
WindowSourceInfo read_process_source_info(platform::Processes& processes, std::uint32_t pid,
                                          const std::optional<std::string>& title);
// The source parts from a process image path and a window title.
WindowSourceInfo window_source_from(const std::optional<std::string>& image_path,
                                    const std::optional<std::string>& title);

std::string app_display_name_for_key(std::string_view process_name);

// Absent when blank; else the first 100,000 characters, untrimmed.
std::optional<std::string> to_capture_text(const std::optional<std::string>& text);

std::optional<std::string> build_field_hint(const FocusedElementInfo& element);

std::optional<std::string_view> evaluate_capture_skip_reason(const WindowSourceInfo& source,
                                                             const FocusedElementInfo* element);

WorkSnapshotCaptureResult complete_work_snapshot_capture(WindowSourceInfo source, const FocusedElementInfo& element,
                                                         std::string text);
WorkSnapshotCaptureResult failed_work_snapshot_capture(WindowSourceInfo source, const FocusedElementInfo* element,
                                                       std::string_view reason);

}  // namespace marlovent::rescue
