#pragma once

// One HTTPS body streamed into a partial file: created 0600 only once the
// server answers, never through a link, stopped before it runs past its size
// cap, and digested with SHA-256 on the way. What the caller does with the
// finished file (checks, renaming, unpacking) and with a failed one stays
// with the caller.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "net/https_get.h"

namespace marlovent::net {

struct DownloadRequest {
  std::string_view url;
  // The partial file, truncated when it exists.
  std::filesystem::path partial;
  // A body longer than this can never be the file asked for: the transfer
  // stops before the excess is written.
  std::uint64_t max_bytes = 0;
  // After each read is written, with the bytes written so far.
  std::function<void(std::uint64_t received)> progress;
  const std::atomic<bool>* cancel = nullptr;
};

struct Downloaded {
  std::uint64_t bytes = 0;
  std::string sha256_hex;
};

enum class DownloadErrorKind {
  Io,         // the partial file could not be made, written or closed
  Oversized,  // the body ran past max_bytes
  Transfer,   // the GET failed or was cancelled (see `https`)
};

struct DownloadError {
  DownloadErrorKind kind = DownloadErrorKind::Transfer;
  // errno of an Io failure.
  int error_number = 0;
  HttpsError https;
  // Bytes written before the failure.
  std::uint64_t received = 0;
};

// The partial file is left where it is on every path, closed.
core::Expected<Downloaded, DownloadError> download_file(const HttpsSettings& settings, const DownloadRequest& request);

}  // namespace marlovent::net
