#pragma once

// One GET over HTTPS with libcurl: normal certificate and host checks, at
// most 10 redirects and only to https, the body handed over in reads of at
// most HTTPS_READ_BYTES. A new handle serves each request, so nothing is
// shared between threads.

#include <atomic>
#include <cstddef>
#include "core/expected.h"
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace marlovent::net {

inline constexpr std::size_t HTTPS_READ_BYTES = 131072;

// The program always uses the defaults; only tests change them (a loopback
// server's CA, shorter waits).
struct HttpsSettings {
  // Waiting for the connection and the answer.
  long answer_timeout_seconds = 30;
  // Waiting for each read of the body.
  long read_timeout_seconds = 30;
  // The CA bundle that signs the servers; none is the system's.
  std::optional<std::filesystem::path> ca_file;
  // Tests serve on 127.0.0.1 and must not go through a proxy from the
  // environment.
  bool bypass_proxy = false;
};

enum class HttpsErrorKind {
  Refused,    // not an https address
  Transport,  // connection, TLS, redirect or transfer failure
  BadStatus,  // an answer that is not 2xx
  Timeout,
  Cancelled,  // the cancel flag or the sink stopped the transfer
};

struct HttpsError {
  HttpsErrorKind kind = HttpsErrorKind::Transport;
  long status = 0;
  // English, names the status or libcurl's reason.
  std::string text;
};

// Receives the body. `begin` runs once a 2xx answer is known, before the
// first read (also for an empty body); returning false stops the transfer as
// Cancelled, as does `read` returning false.
struct HttpsBodySink {
  std::function<bool()> begin;
  std::function<bool(std::string_view bytes)> read;
};

// `cancel`, when given, is looked at by libcurl's progress callback and
// before each read is handed over.
core::Expected<void, HttpsError> https_get(const HttpsSettings& settings, std::string_view url,
                                          const HttpsBodySink& sink, const std::atomic<bool>* cancel = nullptr);

}  // namespace marlovent::net
