/*
 * Turns the channel strings passed as command arguments into host::Channel values. JSON decoding
 * checks the type, parse_channel_id extracts the number, and the channel leaves here without a
 * sink.
 */
#include "commands/arg_types.h"

#include <charconv>

#include "commands/refusals.h"

namespace marlovent::commands {

std::optional<std::uint32_t> parse_channel_id(std::string_view text) {
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  // from_chars accepts no plus sign, so one is dropped here: "__CHANNEL__:+7" gives 7, while "++7"
  // fails the digit check.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // Catches ids beyond 32 bits, such as 4294967296.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

}  // namespace marlovent::commands

namespace marlovent::core {

core::Expected<host::Channel, DecodeError> JsonDecode<host::Channel>::decode(const Json& value) {
  // get_ref needs the value to be a string already.
  if (!value.is_string()) return std::unexpected(expected_found("a channel string", value));
  const auto& text = value.get_ref<const std::string&>();
  const auto id = commands::parse_channel_id(text);
  if (!id) return std::unexpected(DecodeError{commands::invalid_channel_text(text), true});
  // The sink is attached by the parameter, which knows the calling page.
  return host::Channel(*id, nullptr);
}

}  // namespace marlovent::core
