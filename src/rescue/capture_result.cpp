#include "rescue/capture_result.h"

namespace marlovent::rescue {

namespace {

core::Json nullable(const std::optional<std::string>& text) { return text ? core::Json(*text) : core::Json(nullptr); }

}  // namespace

core::Json to_json_value(const WorkSnapshotCaptureResult& result) {
  core::Json out = core::Json::object();
  out["captured"] = result.captured;
  out["appKey"] = nullable(result.app_key);
  out["appName"] = nullable(result.app_name);
  out["windowTitle"] = nullable(result.window_title);
  out["fieldHint"] = nullable(result.field_hint);
  out["content"] = nullable(result.content);
  out["failureReason"] = nullable(result.failure_reason);
  return out;
}

WorkSnapshotCaptureResult bare_failure(std::string_view reason) {
  WorkSnapshotCaptureResult result;
  result.failure_reason = std::string(reason);
  return result;
}

}  // namespace marlovent::rescue
