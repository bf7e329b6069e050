#include "rescue/capture_result.h"

namespace marlovent::rescue {

core::Json to_json_value(const WorkSnapshotCaptureResult& result) { return core::encode_record(result); }

WorkSnapshotCaptureResult bare_failure(std::string_view reason) {
  WorkSnapshotCaptureResult result;
  result.failure_reason = std::string(reason);
  return result;
}

}  // namespace marlovent::rescue
