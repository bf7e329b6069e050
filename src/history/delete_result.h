#pragma once

#include "core/json.h"
#include "core/record_fields.h"

namespace marlovent::history {

// The answer of the commands that delete one row of their own (a saved
// item, a board, a snippet, a snapshot group or version): whether a row went.
struct DeleteResult {
  bool deleted = false;
  friend bool operator==(const DeleteResult&, const DeleteResult&) = default;
};
constexpr auto describe(const DeleteResult*) {
  return core::record("DeleteResult", core::field("deleted", &DeleteResult::deleted));
}

inline core::Json to_json_value(const DeleteResult& result) { return core::encode_record(result); }

}  // namespace marlovent::history
