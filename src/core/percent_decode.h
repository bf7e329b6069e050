#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marlovent::core {

// Percent-decoding of one URL component; none on a bad escape. Decoded
// bytes are not checked: callers refuse what they cannot take (NUL, "..").
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace marlovent::core
