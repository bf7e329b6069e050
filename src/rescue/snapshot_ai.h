#pragma once

// AI metadata of a group's latest text: offered to an outside producer and
// stored only while the text it describes is still the latest.

#include <cstddef>
#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_decode.h"
#include "rescue/snapshot_records.h"
#include "storage/clipboard_repository.h"
#include "core/record_fields.h"

namespace marlovent::rescue {

struct SaveWorkSnapshotAiMetadataRequest {
  std::int64_t group_id = 0;
  std::string content_hash;
  std::optional<std::string> category;
  std::optional<std::string> summary;
  std::vector<std::string> keywords;
  std::string status;
};

// The object form of the request (the reader also takes its array form).
constexpr auto describe(const SaveWorkSnapshotAiMetadataRequest*) {
  return core::record(
      "SaveWorkSnapshotAiMetadataRequest",
      core::field("groupId", &SaveWorkSnapshotAiMetadataRequest::group_id),
      core::field("contentHash", &SaveWorkSnapshotAiMetadataRequest::content_hash),
      core::field("category", &SaveWorkSnapshotAiMetadataRequest::category),
      core::field("summary", &SaveWorkSnapshotAiMetadataRequest::summary),
      core::field("keywords", &SaveWorkSnapshotAiMetadataRequest::keywords),
      core::field("status", &SaveWorkSnapshotAiMetadataRequest::status));
}

core::Expected<SaveWorkSnapshotAiMetadataRequest, std::string> decode_save_work_snapshot_ai_metadata_request(
    const core::Json& value);

// White space collapsed, cut to `max_chars`; empty gives none.
std::optional<std::string> normalize_ai_metadata_text(const std::optional<std::string>& value, std::size_t max_chars);
// "#" stripped from both ends, white space collapsed, at most 48 characters,
// blanks and case-insensitive repeats dropped, at most 12.
std::vector<std::string> normalize_ai_keywords(const std::vector<std::string>& keywords);

storage::RepositoryResult<WorkSnapshotGroup> save_work_snapshot_ai_metadata(storage::ClipboardRepository& repository,
                                                                            SaveWorkSnapshotAiMetadataRequest request);
storage::RepositoryResult<std::vector<WorkSnapshotAiCandidate>> list_work_snapshot_ai_candidates(
    storage::ClipboardRepository& repository, std::uint64_t limit);

}  // namespace marlovent::rescue

namespace marlovent::core {

template <>
struct JsonDecode<rescue::SaveWorkSnapshotAiMetadataRequest> {
  static std::string word() { return "SaveWorkSnapshotAiMetadataRequest"; }
  static core::Expected<rescue::SaveWorkSnapshotAiMetadataRequest, DecodeError> decode(const core::Json& value) {
    auto decoded = rescue::decode_save_work_snapshot_ai_metadata_request(value);
    if (!decoded) return std::unexpected(DecodeError{std::move(decoded.error())});
    return std::move(*decoded);
  }
};

}  // namespace marlovent::core
