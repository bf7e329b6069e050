#include "hosts/asset_scope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "core/unique_fd.h"
#include "setup/services.h"

namespace marlovent::host {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> kScopeFolders{"clipboard-images", "collection-images",
                                                        "clipboard-drag-temp"};

// `inner` lies below `outer`, by whole components, and is not `outer` itself.
bool strictly_inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return i != inner.end();
}

// SQLite's locks are POSIX record locks: closing any descriptor of the
// process on a file drops every lock the process holds on it. The store's
// files are therefore never opened here, not even to be refused.
constexpr std::array<std::string_view, 4> kStoreFileSuffixes{"", "-wal", "-shm", "-journal"};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

AssetScope::AssetScope(fs::path data_dir) : data_dir_(std::move(data_dir)) {}

core::Expected<fs::path, AssetRefusal> AssetScope::resolve(std::string_view encoded) const {
  const auto decoded = core::percent_decode(encoded);
  if (!decoded) return std::unexpected(AssetRefusal::BadPath);
  return resolve_path(*decoded);
}

core::Expected<fs::path, AssetRefusal> AssetScope::resolve_path(std::string_view text) const {
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::unexpected(AssetRefusal::BadPath);
  const fs::path requested{std::string(text)};
  if (!requested.is_absolute()) return std::unexpected(AssetRefusal::BadPath);
  for (const fs::path& part : requested) {
    if (part == "..") return std::unexpected(AssetRefusal::BadPath);
  }

  std::error_code ec;
  const fs::path base = fs::weakly_canonical(data_dir_, ec);
  if (ec) return std::unexpected(AssetRefusal::OutOfScope);
  const fs::path real = fs::canonical(requested, ec);
  if (ec) return std::unexpected(AssetRefusal::Missing);

  bool inside = false;
  for (std::string_view folder : kScopeFolders) {
    if (strictly_inside(real, base / folder)) inside = true;
  }
  if (!inside) return std::unexpected(AssetRefusal::OutOfScope);
  if (!fs::is_regular_file(real, ec) || ec) return std::unexpected(AssetRefusal::OutOfScope);
  return real;
}

core::Expected<std::string, AssetRefusal> AssetScope::read(const fs::path& resolved) const {
  // A path-only descriptor: it reads nothing and, unlike a real open, its
  // close drops no record locks, so the file can be looked at first.
  const core::UniqueFd handle(::open(resolved.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (handle.get() < 0) return std::unexpected(errno == ENOENT ? AssetRefusal::Missing : AssetRefusal::NotServed);
  struct stat file {};
  if (::fstat(handle.get(), &file) != 0) return std::unexpected(AssetRefusal::NotServed);
  // A hard link may be another name of any file of the folder's file system.
  if (!S_ISREG(file.st_mode) || file.st_nlink != 1) return std::unexpected(AssetRefusal::NotServed);
  const std::string store = (data_dir_ / shell::kDatabaseFileName).string();
  for (std::string_view suffix : kStoreFileSuffixes) {
    struct stat own {};
    if (::stat((store + std::string(suffix)).c_str(), &own) == 0 && same_file(own, file)) {
      return std::unexpected(AssetRefusal::NotServed);
    }
  }

  // Opened through the descriptor already checked: no rename or link swapped
  // in meanwhile can put another file under it.
  const std::string through = "/proc/self/fd/" + std::to_string(handle.get());
  core::UniqueFd in(::open(through.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (in.get() < 0) return std::unexpected(AssetRefusal::NotServed);
  struct stat opened {};
  if (::fstat(in.get(), &opened) != 0 || !same_file(opened, file)) return std::unexpected(AssetRefusal::NotServed);

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(std::max<off_t>(opened.st_size, 0)));
  char buffer[64 * 1024];
  while (true) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(AssetRefusal::NotServed);
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace marlovent::host
