/*
 * Wraps POSIX file calls for replacing, reading, hashing and measuring files, plus the small
 * arithmetic for progress figures. Failures come back as values: an error code where the cause
 * matters, otherwise none, false or zero. Descriptors are held by UniqueFd, so the early returns
 * close them too.
 */
#include "ai/file_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>

#include "core/sha256.h"
#include "core/unique_fd.h"
#include "core/utf8.h"

namespace marlovent::ai {

core::Expected<void, std::error_code> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                                   unsigned mode) {
  // The sibling lies in the same folder because rename cannot cross file systems. The process id
  // keeps two processes from sharing one temporary file.
  const std::filesystem::path temp = path.string() + ".tmp-" + std::to_string(::getpid());
  {
    // O_TRUNC clears what an interrupted run left under this name, and O_NOFOLLOW makes the open
    // fail if the name is a symbolic link. The enclosing block closes the descriptor before the
    // rename.
    core::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
    if (fd.get() < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    ::fchmod(fd.get(), mode);
    std::size_t done = 0;
    // One write may take fewer bytes than asked, so the loop goes on from the count already done.
    // A call interrupted by a signal is repeated.
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // errno is copied first because the unlink that follows may overwrite it.
        const std::error_code error(errno, std::generic_category());
        ::unlink(temp.c_str());
        return std::unexpected(error);
      }
      done += static_cast<std::size_t>(n);
    }
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const std::error_code error(errno, std::generic_category());
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  return {};
}

std::string pretty_json(const core::Json& value) { return value.dump(2); }

// The limit is checked after each chunk is appended, so a file of exactly max_bytes is accepted
// and one byte more gives file_too_large. At most one extra 8192-byte chunk is held before giving
// up.
core::Expected<std::string, std::error_code> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
  core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  std::string text;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > max_bytes) return std::unexpected(std::make_error_code(std::errc::file_too_large));
  }
  return text;
}

std::optional<std::string> file_sha256_hex(const std::filesystem::path& path) {
  core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  // The type is taken from the open descriptor rather than the path, so it describes the very file
  // that is hashed below.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  core::Sha256 digest;
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  return digest.finish_hex();
}

bool is_file_at(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

core::Expected<std::uint64_t, std::error_code> file_length(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  return static_cast<std::uint64_t>(info.st_size);
}

std::string path_text(const std::filesystem::path& path) { return core::to_valid_utf8_lossy(path.string()); }

std::optional<std::uint64_t> per_second(std::uint64_t bytes, std::int64_t elapsed_ns) {
  // This also keeps the divisor below from being zero, and a negative duration ends here too. The
  // seconds are cut to whole ones before dividing: 5000 bytes in 2.9 s gives 5000 / 2 = 2500.
  if (elapsed_ns < 1'000'000'000) return std::nullopt;
  return bytes / static_cast<std::uint64_t>(elapsed_ns / 1'000'000'000);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Comparing b with the room left above a avoids the wraparound that testing a + b would run
  // into.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t folder_usage_bytes(const std::filesystem::path& path) {
  struct stat info {};
  // lstat reports a link as a link, so it matches neither type below and counts as 0. Entries that
  // cannot be inspected and folders that cannot be opened also add 0, which makes the total a
  // lower bound.
  if (::lstat(path.c_str(), &info) != 0) return 0;
  if (S_ISREG(info.st_mode)) return static_cast<std::uint64_t>(info.st_size);
  if (!S_ISDIR(info.st_mode)) return 0;
  std::error_code error;
  std::filesystem::directory_iterator entries(path, error);
  if (error) return 0;
  std::uint64_t total = 0;
  for (const auto& entry : entries) total = saturating_add(total, folder_usage_bytes(entry.path()));
  return total;
}

}  // namespace marlovent::ai
