#pragma once

#include <span>
#include <string>
#include <string_view>

namespace marlovent::commands {

// A key given twice in a call's arguments: `path` leads from the arguments
// object to the object that repeats `key`. Named by the argument it lies in,
// as every other decoding refusal is.
std::string repeated_key_refusal(std::string_view command, std::span<const std::string> path, std::string_view key);

}  // namespace marlovent::commands
