/*
 * Reads files through descriptors that close themselves and writes new ones so that the final name
 * appears only with complete, synced content. A write goes from StagedFile::create through write
 * and write_at to publish, which hands the temporary file to publish_file for sync, rename and
 * folder sync. Until then StagedFile owns the temporary name, and its destructor removes the file.
 * Reads check the type on the open descriptor and loop until the end or a limit. System call
 * failures come back as errno codes.
 */
#include "backup/backup_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <limits>

namespace marlovent::backup {
namespace {

// Must run before any further call that can change errno. In a return statement it is evaluated
// before local descriptors are closed.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Hands `put` what is left of `bytes` until all of it is written, trying an
// interrupted call again; `put` answers as write(2) does.
template <class Put>
core::Expected<void, std::error_code> put_all(std::string_view bytes, Put put) {
  while (!bytes.empty()) {
    const ssize_t wrote = put(bytes);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // A short write is normal: of 10 bytes with 4 taken, the next call gets the remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

core::Expected<void, std::error_code> sync_path(const std::filesystem::path& path, int flags) {
  UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
  if (!fd) return std::unexpected(last_error());
  if (::fsync(fd.get()) != 0) return std::unexpected(last_error());
  return {};
}

core::Expected<void, std::error_code> rename_into_place(const std::filesystem::path& temp,
                                                       const std::filesystem::path& destination,
                                                       ExistingDestination existing) {
  if (existing == ExistingDestination::Replace) {
    if (::rename(temp.c_str(), destination.c_str()) != 0) return std::unexpected(last_error());
    return {};
  }
  // The kernel checks for an existing destination and renames in one step, so no other process can
  // slip a file in between. EEXIST goes back to the caller; only EINVAL and ENOSYS lead to the
  // fallback below.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(last_error());
  // File systems without RENAME_NOREPLACE: a hard link is just as exclusive.
  if (::link(temp.c_str(), destination.c_str()) != 0) return std::unexpected(last_error());
  ::unlink(temp.c_str());
  return {};
}

}  // namespace

// Closes the descriptor held so far before taking the other one, so assigning an empty UniqueFd
// closes a file early. The self check keeps it from closing the descriptor it is about to keep.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

core::Expected<std::pair<UniqueFd, std::uint64_t>, std::error_code> open_regular_file(
    const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The type is then checked
  // with fstat on the descriptor, so the answer holds for the file that was opened even if the
  // path changes meanwhile.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  return std::pair{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

core::Expected<UniqueFd, std::error_code> open_user_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  return fd;
}

namespace {

// Appends until `out` holds `limit` bytes or the file ends; a shorter file is no error. With a
// limit of 70,000 and an empty `out`, full reads ask for 65,536 bytes and then 4,464.
core::Expected<void, std::error_code> read_into(int fd, std::string& out, std::size_t limit) {
  char buffer[65536];
  while (out.size() < limit) {
    const std::size_t want = std::min(sizeof buffer, limit - out.size());
    const ssize_t got = ::read(fd, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (got == 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return {};
}

}  // namespace

core::Expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  auto fd = open_user_file(path);
  if (!fd) return std::unexpected(fd.error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(last_error());
  std::string out;
  // The size only saves reallocations; reading goes on to the real end, so a file that grew since
  // fstat is still read through.
  out.reserve(static_cast<std::size_t>(st.st_size));
  if (auto read = read_into(fd->get(), out, std::numeric_limits<std::size_t>::max()); !read) {
    return std::unexpected(read.error());
  }
  return out;
}

core::Expected<std::string, std::error_code> read_file_prefix(const std::filesystem::path& path, std::size_t limit) {
  auto fd = open_user_file(path);
  if (!fd) return std::unexpected(fd.error());
  std::string out;
  if (auto read = read_into(fd->get(), out, limit); !read) return std::unexpected(read.error());
  return out;
}

core::Expected<StagedFile, std::error_code> StagedFile::create(const std::filesystem::path& destination) {
  auto temp = create_sibling_temp_file(destination);
  if (!temp) return std::unexpected(temp.error());
  UniqueFd fd(::open(temp->c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    // Saved first, because unlink can overwrite errno.
    const auto error = last_error();
    ::unlink(temp->c_str());
    return std::unexpected(error);
  }
  return StagedFile(destination, std::move(*temp), std::move(fd));
}

// The source's temp_ must end up empty, or its destructor would delete the file the new object is
// still writing.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : destination_(std::move(other.destination_)),
      temp_(std::exchange(other.temp_, {})),
      fd_(std::move(other.fd_)),
      written_(other.written_) {}

StagedFile::~StagedFile() {
  fd_ = UniqueFd();
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

core::Expected<void, std::error_code> StagedFile::write(std::string_view bytes) {
  // written_ grows with each successful call, so it stays equal to the file's length even when a
  // later part of the same write fails.
  auto wrote_all = put_all(bytes, [&](std::string_view rest) {
    const ssize_t wrote = ::write(fd_.get(), rest.data(), rest.size());
    if (wrote > 0) written_ += static_cast<std::uint64_t>(wrote);
    return wrote;
  });
  // The disk starts on what is written while the rest is made, so the sync
  // before publishing waits for the last stretch only: syncing a backup of
  // 100,000 texts whole cost a sixth of its export. Only a hint; its
  // failure leaves the sync to do it all.
  constexpr std::uint64_t kWriteBehind = std::uint64_t{8} << 20;
  // With writes of 3 MiB, nothing happens at 3 and 6 MiB; at 9 MiB the range from 0 to 9 is
  // started, and the next start comes at 18 MiB.
  if (wrote_all && written_ - started_behind_ >= kWriteBehind) {
    (void)::sync_file_range(fd_.get(), static_cast<off_t>(started_behind_),
                            static_cast<off_t>(written_ - started_behind_), SYNC_FILE_RANGE_WRITE);
    started_behind_ = written_;
  }
  return wrote_all;
}

core::Expected<void, std::error_code> StagedFile::write_at(std::uint64_t offset, std::string_view bytes) {
  // Testing the offset first keeps the subtraction from wrapping. With 100 bytes written, 10 bytes
  // at offset 90 pass and 11 are refused.
  if (offset > written_ || bytes.size() > written_ - offset) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  return put_all(bytes, [&](std::string_view rest) {
    // pwrite leaves the file position alone, so the next write still appends at the end. `offset`
    // moves along with each partial write.
    const ssize_t wrote = ::pwrite(fd_.get(), rest.data(), rest.size(), static_cast<off_t>(offset));
    if (wrote > 0) offset += static_cast<std::uint64_t>(wrote);
    return wrote;
  });
}

core::Expected<void, std::error_code> StagedFile::publish(ExistingDestination existing) {
  // Closes the descriptor first; publish_file opens the file again by name to sync it. The object
  // cannot be written to after this, whether publishing succeeds or not.
  fd_ = UniqueFd();
  // publish_file removes the temporary file itself when it fails.
  const std::filesystem::path temp = std::exchange(temp_, {});
  return publish_file(temp, destination_, existing);
}

core::Expected<void, std::error_code> write_file_replacing(const std::filesystem::path& path, std::string_view bytes) {
  auto file = StagedFile::create(path);
  if (!file) return std::unexpected(file.error());
  if (auto wrote = file->write(bytes); !wrote) return wrote;
  return file->publish(ExistingDestination::Replace);
}

core::Expected<std::filesystem::path, std::error_code> create_sibling_temp_file(
    const std::filesystem::path& destination) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path folder = destination.parent_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The same folder keeps the later rename within one file system. The process id and the shared
    // counter separate processes and threads: process 412 writing a.zip starts with
    // .marlovent-tmp-412-0-a.zip.
    const std::filesystem::path temp =
        folder / (".marlovent-tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
                  destination.filename().string());
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd) return temp;
    // A name already taken, perhaps left by an earlier process with the same id, moves on to the
    // next number; other errors end the search at once.
    if (errno != EEXIST) return std::unexpected(last_error());
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

core::Expected<void, std::error_code> publish_file(const std::filesystem::path& temp,
                                                  const std::filesystem::path& destination,
                                                  ExistingDestination existing) {
  // The sync has to come before the rename, or a crash could leave the final name on data that
  // never reached the disk.
  auto published = sync_path(temp, O_RDONLY | O_NOFOLLOW);
  if (published) published = rename_into_place(temp, destination, existing);
  if (!published) {
    ::unlink(temp.c_str());
    return published;
  }
  // A bare file name has an empty parent path, which cannot be opened, so the current folder
  // stands in.
  const std::filesystem::path folder = destination.parent_path().empty() ? "." : destination.parent_path();
  // The data is in place; a folder that cannot be synced does not undo that.
  core::discard(sync_path(folder, O_RDONLY | O_DIRECTORY),
                "the data is in place; a folder that cannot be synced does not undo that");
  return {};
}

}  // namespace marlovent::backup
