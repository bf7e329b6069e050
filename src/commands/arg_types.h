/*
 * Gives command code short names for the core JSON decoding types and adds channels to the types
 * that JsonDecode can handle.
 */
#pragma once

#include <cstdint>
#include "core/expected.h"
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/call.h"
#include "core/json.h"
#include "core/json_decode.h"
#include "host_api/app_handle.h"

namespace marlovent::commands {

using ArgError = core::DecodeError;
template <class T>
using ArgType = core::JsonDecode<T>;
using core::expected_found;
using core::found_word;
using core::is_optional_v;
using host::Channel;

std::optional<std::uint32_t> parse_channel_id(std::string_view text);

}  // namespace marlovent::commands

// This specialization must be visible wherever JsonDecode<host::Channel> is used, before the first
// use.
template <>
struct marlovent::core::JsonDecode<marlovent::host::Channel> {
  static std::string word() { return "channel"; }
  static core::Expected<host::Channel, DecodeError> decode(const Json& value);
};
