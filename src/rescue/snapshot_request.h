#pragma once

// Turning a capture result into a save request, or into why it is dropped,
// and the rule that marks a group whose text was likely lost. Pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rescue/capture_reason.h"
#include "rescue/capture_result.h"
#include "rescue/snapshot_save.h"

namespace marlovent::rescue {

enum class WorkSnapshotSkipReason : std::uint8_t {
  NotCaptured,
  ExcludedApp,
  NoContent,
  TooShort,
  TooLong,
  SecretLike,
  Unchanged,
};

inline constexpr std::uint64_t LIKELY_LOST_MIN_PREVIOUS_CHARS = 120;

// What the worker keeps of its last successful save.
struct PreviousCapture {
  std::string identity;
  std::string content_hash;
  std::int64_t group_id = 0;
  std::uint64_t content_length = 0;
  friend bool operator==(const PreviousCapture&, const PreviousCapture&) = default;
};

struct BuiltWorkSnapshotRequest {
  SaveWorkSnapshotRequest request;
  std::string identity;
  std::string content_hash;
  std::uint64_t content_length = 0;
};

// App key, U+001F, window title, U+001F, field hint; absent parts empty.
std::string capture_identity(const WorkSnapshotCaptureResult& result);
std::string work_snapshot_content_digest(std::string_view text);
bool same_capture_identity(std::string_view identity, std::string_view content_hash, const PreviousCapture& previous);

std::variant<BuiltWorkSnapshotRequest, WorkSnapshotSkipReason> build_work_snapshot_request(
    WorkSnapshotCaptureResult result, WorkSnapshotCaptureReason reason, const std::optional<PreviousCapture>& previous,
    const std::vector<std::string>& excluded_apps, std::uint64_t min_content_chars);

bool is_previous_capture_likely_lost(const std::optional<PreviousCapture>& previous,
                                     std::optional<std::int64_t> marked_group, const WorkSnapshotCaptureResult& result,
                                     WorkSnapshotCaptureReason reason);

}  // namespace marlovent::rescue
