#include "rescue/record_fields.h"

#include "core/json_decode.h"

namespace marlovent::rescue {

std::string field_error(std::string_view record, std::string_view field, std::string_view expected,
                        const core::Json& found) {
  return "struct " + std::string(record) + " field `" + std::string(field) + "`: expected " + std::string(expected) +
         ", found " + core::found_word(found);
}

FieldResult read_text_field(std::string_view record, std::string_view field, const core::Json& value,
                            std::string& out) {
  if (!value.is_string()) return std::unexpected(field_error(record, field, "a string", value));
  out = value.get<std::string>();
  return {};
}

FieldResult read_optional_text_field(std::string_view record, std::string_view field, const core::Json& value,
                                     std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  if (!value.is_string()) return std::unexpected(field_error(record, field, "a string or null", value));
  out = value.get<std::string>();
  return {};
}

FieldResult read_i64_field(std::string_view record, std::string_view field, const core::Json& value,
                           std::int64_t& out) {
  auto decoded = core::JsonDecode<std::int64_t>::decode(value);
  if (!decoded) return std::unexpected(field_error(record, field, "a 64-bit integer", value));
  out = *decoded;
  return {};
}

FieldResult read_bool_field(std::string_view record, std::string_view field, const core::Json& value, bool& out) {
  if (!value.is_boolean()) return std::unexpected(field_error(record, field, "a boolean", value));
  out = value.get<bool>();
  return {};
}

}  // namespace marlovent::rescue
