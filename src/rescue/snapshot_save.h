#pragma once

// Writing one captured text into the work-snapshot tables.

#include <cstddef>
#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/json_decode.h"
#include "rescue/capture_reason.h"
#include "rescue/snapshot_records.h"
#include "storage/clipboard_repository.h"
#include "core/record_fields.h"

namespace marlovent::rescue {

inline constexpr std::size_t WORK_SNAPSHOT_MAX_CONTENT_CHARS = 100'000;

struct SaveWorkSnapshotRequest {
  std::optional<std::string> app_key;
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  std::optional<std::string> field_hint;
  std::string content;
  WorkSnapshotCaptureReason capture_reason = WorkSnapshotCaptureReason::Interval;
  std::int64_t sensitive_score = 0;
  bool is_likely_lost = false;
  friend bool operator==(const SaveWorkSnapshotRequest&, const SaveWorkSnapshotRequest&) = default;
};

// The object form of the request (the reader also takes its array form).
constexpr auto describe(const SaveWorkSnapshotRequest*) {
  return core::record(
      "SaveWorkSnapshotRequest",
      core::field("appKey", &SaveWorkSnapshotRequest::app_key),
      core::field("appName", &SaveWorkSnapshotRequest::app_name),
      core::field("windowTitle", &SaveWorkSnapshotRequest::window_title),
      core::field("fieldHint", &SaveWorkSnapshotRequest::field_hint),
      core::field("content", &SaveWorkSnapshotRequest::content),
      core::field("captureReason", &SaveWorkSnapshotRequest::capture_reason),
      core::field("sensitiveScore", &SaveWorkSnapshotRequest::sensitive_score),
      core::field("isLikelyLost", &SaveWorkSnapshotRequest::is_likely_lost));
}

struct SaveWorkSnapshotResult {
  WorkSnapshotGroup group;
  WorkSnapshotVersion version;
  bool saved_version = false;
};

constexpr auto describe(const SaveWorkSnapshotResult*) {
  return core::record(
      "SaveWorkSnapshotResult",
      core::field("group", &SaveWorkSnapshotResult::group),
      core::field("version", &SaveWorkSnapshotResult::version),
      core::field("savedVersion", &SaveWorkSnapshotResult::saved_version));
}

core::Json to_json_value(const SaveWorkSnapshotResult& result);

// An object of the camelCase fields (others ignored), or an array of six to
// eight values in field order. The error names the field, never its value.
core::Expected<SaveWorkSnapshotRequest, std::string> decode_save_work_snapshot_request(const core::Json& value);

// Trimmed of Unicode white space, then cut to `max_chars`; empty gives none.
std::optional<std::string> trim_truncate_optional_text(const std::optional<std::string>& text, std::size_t max_chars);

storage::RepositoryResult<SaveWorkSnapshotResult> save_work_snapshot(storage::ClipboardRepository& repository,
                                                                     SaveWorkSnapshotRequest request);

}  // namespace marlovent::rescue

namespace marlovent::core {

template <>
struct JsonDecode<rescue::SaveWorkSnapshotRequest> {
  static std::string word() { return "SaveWorkSnapshotRequest"; }
  static core::Expected<rescue::SaveWorkSnapshotRequest, DecodeError> decode(const core::Json& value) {
    auto decoded = rescue::decode_save_work_snapshot_request(value);
    if (!decoded) return std::unexpected(DecodeError{std::move(decoded.error())});
    return std::move(*decoded);
  }
};

}  // namespace marlovent::core
