#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include "core/expected.h"
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace marlovent::shell {

// Which addresses the updater may fetch. The shipped configuration allows
// https only, with libcurl's normal certificate and host-name checks;
// loopback http exists for tests that serve a feed on 127.0.0.1 and is never
// switched on by the program.
struct FetchPolicy {
  bool allow_loopback_http = false;
  // The certificates trusted in place of the system's: a test feed's own
  // authority. The shipped configuration leaves it unset.
  std::optional<std::filesystem::path> ca_file{};
  long connect_timeout_seconds = 30;
  // A transfer slower than one byte a second for this long is given up.
  long stall_seconds = 60;
};

enum class FetchError : std::uint8_t {
  // Refused before any request: a scheme or host the policy does not allow.
  Refused,
  // Connection, TLS, HTTP status or transfer failure.
  Transfer,
  // More bytes than the caller allows.
  TooLarge,
  // The chunk callback asked to stop.
  Cancelled,
};

bool fetch_allowed(const FetchPolicy& policy, std::string_view url);

// Calls on_chunk(bytes, announced length) for every piece received, in
// order; returning false stops the transfer. Redirects are followed (at
// most 10, https only). Only a 2xx answer delivers a body.
core::Expected<void, FetchError> fetch_stream(
    const FetchPolicy& policy, std::string_view url, std::size_t max_bytes,
    const std::function<bool(std::string_view chunk, std::optional<std::uint64_t> announced)>& on_chunk);

// The whole body, at most `max_bytes`.
core::Expected<std::string, FetchError> fetch_all(const FetchPolicy& policy, std::string_view url,
                                                 std::size_t max_bytes);

}  // namespace marlovent::shell
