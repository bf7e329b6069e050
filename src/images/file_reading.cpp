/*
 * Opens a file, checks it and reads it whole into a string, returning the error code of the first
 * step that fails. The type and size checks use the open descriptor, so the file that was checked
 * is the one that is read, even if the path is replaced meanwhile.
 */
#include "images/file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/unique_fd.h"

namespace marlovent::images {
namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

}  // namespace

core::Expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, which the type check below
  // then refuses.
  core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(last_error());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(last_error());
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    return std::unexpected(std::make_error_code(std::errc::file_too_large));
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (got == 0) break;
    // The file may grow after fstat, so the limit is checked again before each chunk is kept.
    if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) {
      return std::unexpected(std::make_error_code(std::errc::file_too_large));
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace marlovent::images
