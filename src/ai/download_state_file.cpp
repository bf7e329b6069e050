/*
 * Turns a download progress record into a small JSON document and back. Reading checks the shape
 * of the document before building a record and answers every failure with an empty optional.
 * Writing creates the folder, encodes the record with a fresh timestamp and leaves the swap on
 * disk to replace_file. Both directions spell the same keys, so a key has to change on both sides
 * together.
 */
#include "ai/download_state_file.h"

#include "ai/file_helpers.h"
#include "core/json.h"
#include "core/private_files.h"
#include "core/time.h"

namespace marlovent::ai {

std::optional<DownloadStateRecord> read_download_state_file(const std::filesystem::path& file) {
  auto text = read_small_file(file);
  if (!text) return std::nullopt;
  auto parsed = core::parse_json(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const core::Json& j = *parsed;
  const auto state = j.find("state");
  const auto downloaded = j.find("downloadedBytes");
  const auto total = j.find("totalBytes");
  const auto updated = j.find("updatedAt");
  // The byte counts must be non-negative integers: -1 or 1.5 rejects the file instead of being
  // converted. updatedAt has to be a string, but its value is not carried into the record.
  if (state == j.end() || !state->is_string() || downloaded == j.end() || !downloaded->is_number_unsigned() ||
      total == j.end() || !total->is_number_unsigned() || updated == j.end() || !updated->is_string()) {
    return std::nullopt;
  }
  DownloadStateRecord record{state->get<std::string>(), downloaded->get<std::uint64_t>(),
                             total->get<std::uint64_t>(), {}};
  // A missing key and an explicit null both mean no error, while any other non-string value
  // rejects the whole record.
  if (const auto message = j.find("errorMessage"); message != j.end() && !message->is_null()) {
    if (!message->is_string()) return std::nullopt;
    record.error_message = message->get<std::string>();
  }
  return record;
}

core::Expected<void, DownloadStateWriteError> write_download_state_file(const std::filesystem::path& file,
                                                                       const DownloadStateRecord& record,
                                                                       core::Clock& clock) {
  using Kind = DownloadStateWriteError::Kind;
  if (auto made = core::create_private_directories(file.parent_path()); !made) {
    return std::unexpected(DownloadStateWriteError{Kind::Io, made.error().message()});
  }
  core::Json json = core::Json::object();
  json["state"] = record.state;
  json["downloadedBytes"] = record.downloaded_bytes;
  json["totalBytes"] = record.total_bytes;
  json["errorMessage"] = record.error_message ? core::Json(*record.error_message) : core::Json(nullptr);
  json["updatedAt"] = core::now_rfc3339_ms(clock);
  std::string text;
  // Dumping throws when a string such as the error message is not valid UTF-8. That becomes an
  // Encode error before replace_file runs, so an earlier state file stays as it was.
  try {
    text = pretty_json(json);
  } catch (const core::Json::exception& error) {
    return std::unexpected(DownloadStateWriteError{Kind::Encode, error.what()});
  }
  if (auto written = replace_file(file, text); !written) {
    return std::unexpected(DownloadStateWriteError{Kind::Io, written.error().message()});
  }
  return {};
}

}  // namespace marlovent::ai
