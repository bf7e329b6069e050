#pragma once

// Why a work snapshot was taken. The text forms are what the tables store
// and what JSON carries, so they never change.

#include <array>
#include <cstdint>
#include "core/expected.h"
#include <string>
#include <string_view>

#include "core/json_decode.h"
#include "core/record_fields.h"

namespace marlovent::rescue {

enum class WorkSnapshotCaptureReason : std::uint8_t {
  Interval,
  FocusLost,
  Paste,
  Enter,
  WindowChanged,
  Manual,
  BeforeClose,
  ScreenOcr,
};

inline constexpr std::array<std::string_view, 8> CAPTURE_REASON_WORDS = {
    "interval", "focus_lost", "paste", "enter", "window_changed", "manual", "before_close", "screen_ocr",
};

constexpr auto describe(const WorkSnapshotCaptureReason*) {
  std::array<std::pair<WorkSnapshotCaptureReason, std::string_view>, CAPTURE_REASON_WORDS.size()> list{};
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = {static_cast<WorkSnapshotCaptureReason>(i), CAPTURE_REASON_WORDS[i]};
  return core::words("WorkSnapshotCaptureReason", list);
}

std::string_view capture_reason_text(WorkSnapshotCaptureReason reason);

struct NoSuchCaptureReason {};

// Exact, case-sensitive match of one of the eight words; nothing is trimmed.
core::Expected<WorkSnapshotCaptureReason, NoSuchCaptureReason> capture_reason_from_str(std::string_view text);

// "`interval`, `focus_lost`, ..." for refusal texts.
std::string capture_reason_word_list();

}  // namespace marlovent::rescue

namespace marlovent::core {

template <>
struct JsonDecode<rescue::WorkSnapshotCaptureReason> {
  static std::string word() { return "WorkSnapshotCaptureReason"; }
  static core::Expected<rescue::WorkSnapshotCaptureReason, DecodeError> decode(const core::Json& value);
};

}  // namespace marlovent::core
