/*
 * Creates and tightens folders and files meant for their owner alone, and finds temporary files
 * whose writer has died. Both file writers create the parent folder first, then use
 * write_new_file, which creates, fills, syncs and closes one new file. The atomic writer puts its
 * process id into the temporary name and leftover_temp_files parses it back out, so both must
 * agree on the name's layout. Writers and folder makers return errno as an error_code; the
 * tightening code skips what fails.
 */
#include "core/private_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include <atomic>
#include <cerrno>
#include <string>

#include "core/unique_fd.h"

namespace marlovent::core {
namespace {

// Must run straight after the failed call, since a later call may overwrite errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// A write may take only part of the bytes: with 4 of 10 taken, the view shrinks to the last 6 for
// the next round. EINTR means nothing was written yet, so the same bytes are tried again.
core::Expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

core::Expected<void, std::error_code> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL gives EEXIST when the name is taken, even by a dangling link. The umask can only remove
  // bits from 0600, never add any.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(last_error());
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (::fsync(fd.get()) != 0) return std::unexpected(last_error());
  // Closed by hand so that a late write error still reaches the caller; release keeps the
  // destructor from closing the descriptor again.
  if (::close(fd.release()) != 0) return std::unexpected(last_error());
  return {};
}

// Signal 0 only checks that the process exists; EPERM means it does, but under another user.
bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Opens the entry itself, never a link's target.
void tighten_entry(const std::filesystem::path& path) {
  // O_NONBLOCK keeps a FIFO without a writer from blocking the walk. Later checks and the mode
  // change use this descriptor, so they concern one and the same entry.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || info.st_uid != ::geteuid()) return;
  const mode_t wanted = S_ISDIR(info.st_mode) ? 0700 : 0600;
  if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) return;
  // Only removes bits: a 0644 file has 0044 beyond 0600 and becomes 0600, while a 0400 file has
  // none and stays 0400.
  if ((info.st_mode & 07777 & ~wanted) != 0) (void)::fchmod(fd.get(), info.st_mode & wanted);
}

}  // namespace

void tighten_private_tree(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  if (error || std::filesystem::is_symlink(status)) return;
  tighten_entry(path);
  if (!std::filesystem::is_directory(status)) return;
  std::filesystem::recursive_directory_iterator entries(path, std::filesystem::directory_options::none, error);
  for (auto it = entries; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::error_code entry_error;
    if (it->is_symlink(entry_error)) continue;
    tighten_entry(it->path());
  }
}

core::Expected<void, std::error_code> make_private_data_folder(const std::filesystem::path& dir) {
  if (auto made = create_private_directories(dir); !made) return made;
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_error());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(last_error());
  // A folder on a read-only file system keeps the mode it has: nothing can
  // be written there, and the store opens it for reading.
  if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0 && errno != EROFS) {
    return std::unexpected(last_error());
  }
  return {};
}

// ".marlovent-tmp-4121-0-a.json" gives 4121. The dash after the digits is required, and zero or
// negative ids are refused because kill would take them for process groups.
std::optional<pid_t> temp_file_writer(std::string_view name) {
  if (!name.starts_with(kTempFilePrefix)) return std::nullopt;
  name.remove_prefix(kTempFilePrefix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-' || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

LeftoverTempFiles leftover_temp_files(const std::filesystem::path& folder, bool remove) {
  LeftoverTempFiles found;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return found;
  const pid_t self = ::getpid();
  for (auto it = entries; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const auto writer = temp_file_writer(it->path().filename().string());
    // Our own files are skipped because another thread may be between its write and its rename.
    if (!writer || *writer == self || process_alive(*writer)) continue;
    std::error_code entry_error;
    if (it->symlink_status(entry_error).type() != std::filesystem::file_type::regular) continue;
    // Read before the unlink, after which there is no size to ask for.
    const auto size = it->file_size(entry_error);
    if (remove && ::unlink(it->path().c_str()) != 0) {
      ++found.failed;
      continue;
    }
    ++found.files;
    if (!entry_error) found.bytes += size;
  }
  return found;
}

core::Expected<void, std::error_code> create_private_directories(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code error;
  if (std::filesystem::is_directory(dir, error)) return {};
  // Missing parents are made first, from the top down; the root is its own parent, which ends the
  // recursion.
  if (auto parent = dir.parent_path(); !parent.empty() && parent != dir) {
    if (auto made = create_private_directories(parent); !made) return made;
  }
  // EEXIST is accepted because another thread or process may have made the folder meanwhile; the
  // next check rejects a non-folder of that name.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_error());
  if (!std::filesystem::is_directory(dir, error)) {
    return std::unexpected(error ? error : std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

core::Expected<void, std::error_code> write_private_file_atomic(const std::filesystem::path& path,
                                                                std::string_view bytes) {
  if (auto made = create_private_directories(path.parent_path()); !made) return made;
  static std::atomic<unsigned> counter{0};
  // The counter separates concurrent writes within one process. Staying in the target's folder
  // keeps the rename on one file system, where it replaces the target in one step.
  const std::filesystem::path temp =
      path.parent_path() / (".marlovent-tmp-" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter.fetch_add(1)) + "-" + path.filename().string());
  if (auto written = write_new_file(temp, bytes); !written) {
    ::unlink(temp.c_str());
    return written;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // Saved before the unlink, which may change errno.
    const auto error = last_error();
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  return {};
}

core::Expected<void, std::error_code> write_private_file_exclusive(const std::filesystem::path& path,
                                                                   std::string_view bytes) {
  if (auto made = create_private_directories(path.parent_path()); !made) return made;
  auto written = write_new_file(path, bytes);
  // On file_exists the file belongs to someone else and must stay; after other errors a partly
  // written one is removed.
  if (!written && written.error() != std::errc::file_exists) ::unlink(path.c_str());
  return written;
}

}  // namespace marlovent::core
