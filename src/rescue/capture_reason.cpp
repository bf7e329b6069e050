#include "rescue/capture_reason.h"

namespace marlovent::rescue {

std::string_view capture_reason_text(WorkSnapshotCaptureReason reason) {
  return CAPTURE_REASON_WORDS[static_cast<std::size_t>(reason)];
}

core::Expected<WorkSnapshotCaptureReason, NoSuchCaptureReason> capture_reason_from_str(std::string_view text) {
  for (std::size_t i = 0; i < CAPTURE_REASON_WORDS.size(); ++i) {
    if (CAPTURE_REASON_WORDS[i] == text) return static_cast<WorkSnapshotCaptureReason>(i);
  }
  return std::unexpected(NoSuchCaptureReason{});
}

std::string capture_reason_word_list() {
  std::string out;
  for (const auto word : CAPTURE_REASON_WORDS) {
    if (!out.empty()) out += ", ";
    out += "`";
    out += word;
    out += "`";
  }
  return out;
}

}  // namespace marlovent::rescue

namespace marlovent::core {

core::Expected<rescue::WorkSnapshotCaptureReason, DecodeError> JsonDecode<rescue::WorkSnapshotCaptureReason>::decode(
    const core::Json& value) {
  if (!value.is_string()) return std::unexpected(expected_found("one of " + rescue::capture_reason_word_list(), value));
  auto reason = rescue::capture_reason_from_str(value.get_ref<const std::string&>());
  if (!reason) {
    // The refused text is not echoed: refusals reach logs and the page.
    return std::unexpected(
        DecodeError{"expected one of " + rescue::capture_reason_word_list() + ", found an unknown word"});
  }
  return *reason;
}

}  // namespace marlovent::core
