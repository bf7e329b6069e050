#pragma once

// An event the back end sends to the page, named once with the record it
// carries, so its payload is written by the record's field list (see
// record_fields.h) and the page's listeners are typed from the same list:
//
//   inline constexpr core::EventKind<ClipboardSaveStatus> CLIPBOARD_SAVE_STATUS_EVENT{"clipboard-save-status"};
//   emit(CLIPBOARD_SAVE_STATUS_EVENT.name, CLIPBOARD_SAVE_STATUS_EVENT.payload({...}));
//
// An event that carries nothing is an EventKind<NoPayload> and sends null;
// one whose payload has no field list yet is an EventKind<Json> and reaches
// the page as `unknown`.

#include <string>
#include <string_view>
#include <type_traits>

#include "core/json.h"
#include "core/record_fields.h"

namespace marlovent::core {

struct NoPayload {};

template <class Payload>
struct EventKind {
  std::string_view name;

  Json payload(const Payload& value) const
    requires(!std::is_same_v<Payload, NoPayload>)
  {
    if constexpr (std::is_same_v<Payload, Json>) {
      return value;
    } else {
      return encode_value(value);
    }
  }
  Json payload() const
    requires std::is_same_v<Payload, NoPayload>
  {
    return Json(nullptr);
  }

  // The payload's type word for the page ("null" for none), with the field
  // lists it needs added to `schema`.
  std::string describe_into(Json& schema) const {
    if constexpr (std::is_same_v<Payload, NoPayload>) {
      return "null";
    } else if constexpr (std::is_same_v<Payload, Json>) {
      return "unknown";
    } else {
      add_schema<Payload>(schema);
      return type_word<Payload>();
    }
  }
};

}  // namespace marlovent::core
