#pragma once

// The progress record a model download and a runtime installation keep
// beside their files ("download-state.json"): one format, read and written
// here for both.

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace marlovent::ai {

struct DownloadStateRecord {
  std::string state;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::optional<std::string> error_message;
};

// Counts as absent whenever it cannot be read or breaks a rule (a missing
// key, a wrong type), so a damaged file reads as no download at all.
std::optional<DownloadStateRecord> read_download_state_file(const std::filesystem::path& file);

struct DownloadStateWriteError {
  enum class Kind { Io, Encode } kind;
  std::string cause;
};

// Creates the folder (0700) when missing and replaces the file with the
// record, stamped with the clock's time.
core::Expected<void, DownloadStateWriteError> write_download_state_file(const std::filesystem::path& file,
                                                                       const DownloadStateRecord& record,
                                                                       core::Clock& clock);

}  // namespace marlovent::ai
