#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace marlovent::host {

// The six windows the access list covers, in its order.
std::span<const std::string_view> allowed_window_labels();

// The host commands any of those windows may call ("plugin:window|show",
// ...), sorted: 117 keys.
std::span<const std::string_view> allowed_host_commands();

// Every host command that exists in some plugin, allowed or not.
bool is_known_host_command(std::string_view name);

enum class AccessDecision : std::uint8_t {
  // No "plugin:" prefix: the command layer decides (and says "not found").
  Application,
  // A host command the caller may make.
  Allowed,
  // A host command the caller may not make: "Command NAME not allowed by ACL".
  Refused,
  // A host command no plugin has: "Command NAME not found".
  NotFound,
};

// `label` is the calling window's label as the host recorded it; `local` is
// whether the calling page is our embedded page (its origin is the host's).
AccessDecision decide_access(std::string_view command, std::string_view label, bool local);

std::string not_allowed_text(std::string_view command);

}  // namespace marlovent::host
