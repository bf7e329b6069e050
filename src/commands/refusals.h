#pragma once

#include <string>
#include <string_view>

namespace marlovent::commands {

// The texts with which the command layer refuses a call. Pages and tests
// match them byte for byte.
std::string state_not_managed_text(std::string_view key, std::string_view command);
std::string missing_key_text(std::string_view key, std::string_view command);
std::string bytes_payload_text(std::string_view key, std::string_view command);
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail);
std::string invalid_channel_text(std::string_view value);
std::string json_error_text(std::string_view detail);
std::string command_not_found_text(std::string_view command);

}  // namespace marlovent::commands
