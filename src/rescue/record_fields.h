#pragma once

// The strict field readers shared by the request records of this folder:
// one refusal style, "struct NAME field `key`: expected ..., found ...".

#include <array>
#include <cstddef>
#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/json_decode.h"

namespace marlovent::rescue {

using FieldResult = core::Expected<void, std::string>;

std::string field_error(std::string_view record, std::string_view field, std::string_view expected,
                        const core::Json& found);

FieldResult read_text_field(std::string_view record, std::string_view field, const core::Json& value, std::string& out);
FieldResult read_optional_text_field(std::string_view record, std::string_view field, const core::Json& value,
                                     std::optional<std::string>& out);
FieldResult read_i64_field(std::string_view record, std::string_view field, const core::Json& value, std::int64_t& out);
FieldResult read_bool_field(std::string_view record, std::string_view field, const core::Json& value, bool& out);

// Runs `decode_field(index, value)` for every field present in an object
// (missing required ones refused) or every element of an array of
// `min_array` to N values.
template <std::size_t N, class DecodeField, class IsRequired>
FieldResult decode_record(std::string_view record, const std::array<std::string_view, N>& fields, std::size_t min_array,
                          const core::Json& value, DecodeField decode_field, IsRequired is_required) {
  if (value.is_object()) {
    for (std::size_t index = 0; index < N; ++index) {
      const auto found = value.find(fields[index]);
      if (found == value.end()) {
        if (is_required(index)) {
          return std::unexpected("struct " + std::string(record) + ": missing field `" + std::string(fields[index]) +
                                 "`");
        }
        continue;
      }
      if (auto decoded = decode_field(index, *found); !decoded) return decoded;
    }
    return {};
  }
  if (value.is_array()) {
    if (value.size() < min_array || value.size() > N) {
      return std::unexpected("struct " + std::string(record) + ": expected an array of " + std::to_string(min_array) +
                             " to " + std::to_string(N) + " elements, found " + std::to_string(value.size()));
    }
    for (std::size_t index = 0; index < value.size(); ++index) {
      if (auto decoded = decode_field(index, value[index]); !decoded) return decoded;
    }
    return {};
  }
  return std::unexpected("expected struct " + std::string(record) + ", found " + core::found_word(value));
}

}  // namespace marlovent::rescue
