/*
 * Builds the refusal texts from a key, a command name and a detail, by plain formatting without
 * shared state. The repeated-key refusal is composed from the general invalid-args text, so a
 * change to that wording changes both.
 */
#include "commands/refusals.h"
#include "commands/repeated_key_refusal.h"

#include <fmt/format.h>

#include "core/json_repeats.h"

namespace marlovent::commands {

std::string state_not_managed_text(std::string_view key, std::string_view command) {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. Register the service in the state registry before "
      "this command is used.",
      key, command);
}

std::string missing_key_text(std::string_view key, std::string_view command) {
  // Numbered placeholders let two arguments fill four places: key `id` and command `c` give
  // "invalid args `id` for command `c`: command c missing required key id".
  return fmt::format("invalid args `{0}` for command `{1}`: command {1} missing required key {0}", key, command);
}

std::string bytes_payload_text(std::string_view key, std::string_view command) {
  return fmt::format(
      "invalid args `{0}` for command `{1}`: command {1} expected a value for key {0} but the IPC call used a "
      "bytes payload",
      key, command);
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::string invalid_channel_text(std::string_view value) {
  return fmt::format("invalid channel value `{}`, expected a string in the `__CHANNEL__:ID` format", value);
}

std::string json_error_text(std::string_view detail) { return fmt::format("JSON error: {}", detail); }

std::string command_not_found_text(std::string_view command) {
  return fmt::format("Command {} not found", command);
}

}  // namespace marlovent::commands

namespace marlovent::commands {

std::string repeated_key_refusal(std::string_view command, std::span<const std::string> path, std::string_view key) {
  // An empty path means the arguments object itself repeats the key, so the key is the argument to
  // name. Otherwise the first path step is: for path {"request", "filter"} and key `id` the text
  // names `request`, and only the detail is built from `id`.
  return invalid_args_text(path.empty() ? key : std::string_view(path.front()), command, core::repeated_key_text(key));
}

}  // namespace marlovent::commands
