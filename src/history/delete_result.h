#pragma once

#include "core/json.h"

namespace marlovent::history {

// The answer of the commands that delete one row of their own (a saved
// item, a board, a snippet, a snapshot group or version): whether a row went.
struct DeleteResult {
  bool deleted = false;
  friend bool operator==(const DeleteResult&, const DeleteResult&) = default;
};

inline core::Json to_json_value(const DeleteResult& result) {
  core::Json out = core::Json::object();
  out["deleted"] = result.deleted;
  return out;
}

}  // namespace marlovent::history
