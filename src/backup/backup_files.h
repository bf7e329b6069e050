#pragma once

// File access of the backup writer: managed files are opened without
// following links and only when they are regular files, and whole files
// are written beside their destination first and moved into place when
// complete, so a failure never leaves a torn file under the final name.

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace marlovent::backup {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens `path` read-only; a link, a folder or any other non-regular entry
// is refused. Also gives the file's size.
core::Expected<std::pair<UniqueFd, std::uint64_t>, std::error_code> open_regular_file(const std::filesystem::path& path);

// A file the user chose (links followed), opened for reading: refused
// when it is not a regular file.
core::Expected<UniqueFd, std::error_code> open_user_file(const std::filesystem::path& path);
// A file the user chose (links followed), read whole: Io when it cannot be
// opened or read, or is not a regular file.
core::Expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);
// At most `limit` bytes from its start.
core::Expected<std::string, std::error_code> read_file_prefix(const std::filesystem::path& path, std::size_t limit);

// A new, empty 0600 file beside `destination` with a name of its own, for a
// writer to fill before publish_file moves it into place.
core::Expected<std::filesystem::path, std::error_code> create_sibling_temp_file(
    const std::filesystem::path& destination);

// `bytes` written to a sibling temporary file and published over `path`.
core::Expected<void, std::error_code> write_file_replacing(const std::filesystem::path& path, std::string_view bytes);

enum class ExistingDestination {
  Replace,  // an existing file of that name is replaced in one step
  Refuse,   // an existing entry of that name is never touched: EEXIST
};

// Syncs `temp` and renames it to `destination`, then syncs the folder. On
// failure `temp` is removed.
core::Expected<void, std::error_code> publish_file(const std::filesystem::path& temp,
                                                  const std::filesystem::path& destination,
                                                  ExistingDestination existing);

// A file written piece by piece into a sibling temporary file and published
// over its destination only when whole; dropped unpublished (a failed write,
// an early return), the temporary file is removed.
class StagedFile {
 public:
  static core::Expected<StagedFile, std::error_code> create(const std::filesystem::path& destination);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  core::Expected<void, std::error_code> write(std::string_view bytes);
  // Writes over bytes already written, `offset` from the start.
  core::Expected<void, std::error_code> write_at(std::uint64_t offset, std::string_view bytes);
  std::uint64_t size() const { return written_; }
  core::Expected<void, std::error_code> publish(ExistingDestination existing);

 private:
  StagedFile(std::filesystem::path destination, std::filesystem::path temp, UniqueFd fd)
      : destination_(std::move(destination)), temp_(std::move(temp)), fd_(std::move(fd)) {}

  std::filesystem::path destination_;
  std::filesystem::path temp_;  // empty once published or moved from
  UniqueFd fd_;
  std::uint64_t written_ = 0;
  std::uint64_t started_behind_ = 0;  // the disk was asked to write up to here
};

}  // namespace marlovent::backup
