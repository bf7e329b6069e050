#include "rescue/snapshot_request.h"

#include "core/utf8.h"
#include "history/content_hash.h"
#include "privacy/app_keys.h"
#include "privacy/secret_like.h"

namespace marlovent::rescue {

namespace {

bool names_excluded_app(const WorkSnapshotCaptureResult& result, const std::vector<std::string>& excluded_apps) {
  return (result.app_key && privacy::app_key_list_contains(*result.app_key, excluded_apps)) ||
         (result.app_name && privacy::app_key_list_contains(*result.app_name, excluded_apps));
}

}  // namespace

std::string capture_identity(const WorkSnapshotCaptureResult& result) {
  std::string identity = result.app_key.value_or("");
  identity += '\x1f';
  identity += result.window_title.value_or("");
  identity += '\x1f';
  identity += result.field_hint.value_or("");
  return identity;
}

std::string work_snapshot_content_digest(std::string_view text) { return history::content_hash_hex(text); }

bool same_capture_identity(std::string_view identity, std::string_view content_hash, const PreviousCapture& previous) {
  return identity == previous.identity && content_hash == previous.content_hash;
}

std::variant<BuiltWorkSnapshotRequest, WorkSnapshotSkipReason> build_work_snapshot_request(
    WorkSnapshotCaptureResult result, WorkSnapshotCaptureReason reason, const std::optional<PreviousCapture>& previous,
    const std::vector<std::string>& excluded_apps, std::uint64_t min_content_chars) {
  if (!result.captured) return WorkSnapshotSkipReason::NotCaptured;
  if (names_excluded_app(result, excluded_apps)) return WorkSnapshotSkipReason::ExcludedApp;
  std::string identity = capture_identity(result);
  if (!result.content) return WorkSnapshotSkipReason::NoContent;
  const std::uint64_t length = core::char_count(*result.content);
  if (length < min_content_chars) return WorkSnapshotSkipReason::TooShort;
  if (length > WORK_SNAPSHOT_MAX_CONTENT_CHARS) return WorkSnapshotSkipReason::TooLong;
  if (privacy::detect_secret_like(*result.content)) return WorkSnapshotSkipReason::SecretLike;
  std::string hash = work_snapshot_content_digest(*result.content);
  if (previous && same_capture_identity(identity, hash, *previous)) return WorkSnapshotSkipReason::Unchanged;

  BuiltWorkSnapshotRequest built;
  built.request.content = std::move(*result.content);
  built.request.app_key = std::move(result.app_key);
  built.request.app_name = std::move(result.app_name);
  built.request.window_title = std::move(result.window_title);
  built.request.field_hint = std::move(result.field_hint);
  built.request.capture_reason = reason;
  built.identity = std::move(identity);
  built.content_hash = std::move(hash);
  built.content_length = length;
  return built;
}

bool is_previous_capture_likely_lost(const std::optional<PreviousCapture>& previous,
                                     std::optional<std::int64_t> marked_group, const WorkSnapshotCaptureResult& result,
                                     WorkSnapshotCaptureReason reason) {
  if (!previous || previous->content_length < LIKELY_LOST_MIN_PREVIOUS_CHARS) return false;
  if (marked_group && *marked_group == previous->group_id) return false;
  if (!result.captured) return false;
  const bool same = capture_identity(result) == previous->identity;
  bool shrink = false;
  if (same && result.content) {
    const std::uint64_t n = core::char_count(*result.content);
    shrink = n <= 20 || (n <= 100 && previous->content_length >= 5 * n);
  }
  switch (reason) {
    case WorkSnapshotCaptureReason::FocusLost:
    case WorkSnapshotCaptureReason::WindowChanged:
    case WorkSnapshotCaptureReason::BeforeClose:
      return shrink || !same;
    default:
      return shrink;
  }
}

}  // namespace marlovent::rescue
