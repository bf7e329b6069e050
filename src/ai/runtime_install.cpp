// The runtime installation worker: the archive is downloaded whole into a
// temporary file (net::download_file digests it on the way), its exact size
// and SHA-256 are checked, and only then is it unpacked, entry by entry,
// after each name has been checked.
//
// The Linux release is a gzip tar. It is read with libarchive rather than a
// tar reader of our own: the publisher's tool may write ustar, pax or GNU
// long-name headers, and libarchive reads every variant, is maintained and
// fuzzed upstream and ships in Debian, so the parsing of outside bytes is not
// code we would have to harden ourselves. It only reads here; every name,
// link and mode is checked by us before anything is written.

#include "ai/runtime_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "ai/file_helpers.h"
#include "ai/model_catalogue.h"
#include "ai/runtime_manager.h"
#include "core/time.h"
#include "core/unique_fd.h"
#include "net/download_file.h"

namespace marlovent::ai {
namespace {

using Kind = LocalAiLlamaRuntimeError::Kind;

constexpr std::size_t kReadBytes = 131072;

LocalAiLlamaRuntimeError io_error(int code = errno) {
  return LocalAiLlamaRuntimeError(Kind::Io, std::error_code(code, std::generic_category()).message());
}

bool write_all(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileCloser>;

// What one installation wrote into the install folder, so that an archive
// refused part-way leaves nothing of itself behind: files and links are
// removed newest first, then the folders it made, deepest first.
class Unpacked {
 public:
  Unpacked() = default;
  Unpacked(const Unpacked&) = delete;
  Unpacked& operator=(const Unpacked&) = delete;
  ~Unpacked() {
    if (kept_) return;
    std::error_code ignored;
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) std::filesystem::remove(*it, ignored);
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) std::filesystem::remove(*it, ignored);
  }

  void wrote(std::filesystem::path file) { files_.push_back(std::move(file)); }
  void made_folder(std::filesystem::path folder) { folders_.push_back(std::move(folder)); }
  // The installation succeeded: everything stays.
  void keep() { kept_ = true; }

 private:
  std::vector<std::filesystem::path> files_;
  std::vector<std::filesystem::path> folders_;
  bool kept_ = false;
};

// A link or device entry would be written as something other than a file.
bool is_plain_file_entry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  if (system != ZIP_OPSYS_UNIX) return true;
  const mode_t mode = static_cast<mode_t>(attributes >> 16);
  return (mode & S_IFMT) == 0 || S_ISREG(mode);
}

// Every folder between the install folder and the target is a real folder
// (never a link into somewhere else), created 0755 when missing.
LocalAiLlamaRuntimeResult<void> make_parents(const std::filesystem::path& install_dir,
                                             const std::filesystem::path& target, Unpacked& unpacked) {
  const std::filesystem::path relative = target.parent_path().lexically_relative(install_dir);
  std::filesystem::path current = install_dir;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    current /= part;
    struct stat info {};
    if (::lstat(current.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return std::unexpected(LocalAiLlamaRuntimeError(Kind::Validation));
      continue;
    }
    if (::mkdir(current.c_str(), 0755) == 0) {
      unpacked.made_folder(current);
    } else if (errno != EEXIST) {
      return std::unexpected(io_error());
    }
  }
  return {};
}

LocalAiLlamaRuntimeResult<void> unpack_entry(zip_t* archive, zip_uint64_t index, const std::filesystem::path& target,
                                             mode_t mode, Unpacked& unpacked) {
  ZipFileHandle entry(zip_fopen_index(archive, index, 0));
  if (!entry) return std::unexpected(LocalAiLlamaRuntimeError(Kind::Io, zip_strerror(archive)));
  // O_NOFOLLOW: a link already at the target is refused, not written through.
  core::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
  if (out.get() < 0) return std::unexpected(io_error());
  unpacked.wrote(target);
  std::vector<char> buffer(kReadBytes);
  while (true) {
    const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(LocalAiLlamaRuntimeError(Kind::Io, zip_file_strerror(entry.get())));
    if (n == 0) break;
    if (!write_all(out.get(), buffer.data(), static_cast<std::size_t>(n))) return std::unexpected(io_error());
  }
  if (::fchmod(out.get(), mode) != 0) return std::unexpected(io_error());
  if (::close(out.release()) != 0) return std::unexpected(io_error());
  return {};
}

LocalAiLlamaRuntimeResult<void> unpack_zip(const std::filesystem::path& dir, const std::filesystem::path& file,
                                           const LlamaRuntimeDescriptor& runtime, Unpacked& unpacked) {
  int zip_error = 0;
  ZipHandle archive(zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &zip_error));
  if (!archive) return std::unexpected(LocalAiLlamaRuntimeError(Kind::Zip, "unreadable archive"));
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return std::unexpected(LocalAiLlamaRuntimeError(Kind::Zip, zip_strerror(archive.get())));
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw = zip_get_name(archive.get(), i, ZIP_FL_ENC_RAW);
    if (raw == nullptr) return std::unexpected(LocalAiLlamaRuntimeError(Kind::Zip, zip_strerror(archive.get())));
    const std::string_view name(raw);
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
      // Folder entries are still checked: they name where files will go.
      const std::string_view folder = name.substr(0, name.size() - 1);
      if (!folder.empty() && folder != "." && !archive_entry_target(dir, folder)) {
        return std::unexpected(LocalAiLlamaRuntimeError(Kind::Validation));
      }
      continue;
    }
    const auto target = archive_entry_target(dir, name);
    if (!target || !is_plain_file_entry(archive.get(), i)) {
      return std::unexpected(LocalAiLlamaRuntimeError(Kind::Validation));
    }
    if (auto parents = make_parents(dir, *target, unpacked); !parents) return parents;
    const bool is_executable = runtime.executable_mode && target->parent_path() == dir.lexically_normal() &&
                               target->filename() == runtime.executable_name;
    if (auto written = unpack_entry(archive.get(), i, *target, is_executable ? 0755 : 0644, unpacked); !written) {
      return written;
    }
  }
  return {};
}

struct ArchiveReadFree {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveReadFree>;

LocalAiLlamaRuntimeError tar_error(archive* handle) {
  const char* text = archive_error_string(handle);
  return LocalAiLlamaRuntimeError(Kind::Zip, text != nullptr ? text : "unreadable archive");
}

// The entry's name below the one top folder every entry of the release
// shares: the first entry fixes that folder, an entry outside it is refused.
// Empty for the top folder itself.
std::optional<std::string_view> below_top_folder(std::string_view name, std::optional<std::string>& top) {
  while (name.starts_with("./")) name.remove_prefix(2);
  while (name.ends_with('/')) name.remove_suffix(1);
  const std::size_t slash = name.find('/');
  const std::string_view first = name.substr(0, slash);
  if (first.empty() || first == "." || first == "..") return std::nullopt;
  if (!top) top = std::string(first);
  if (first != *top) return std::nullopt;
  if (slash == std::string_view::npos) return std::string_view();
  return name.substr(slash + 1);
}

// A link is kept only when it is relative and what it names stays inside
// the install folder, as the release's version links of its libraries do.
bool link_stays_inside(const std::filesystem::path& dir, const std::filesystem::path& link, std::string_view target) {
  if (target.empty() || target.front() == '/' || target.front() == '\\') return false;
  const std::filesystem::path resolved = (link.parent_path() / std::string(target)).lexically_normal();
  const std::filesystem::path inside = resolved.lexically_relative(dir.lexically_normal());
  return !inside.empty() && *inside.begin() != ".." && inside != ".";
}

LocalAiLlamaRuntimeResult<void> unpack_tar_file(archive* handle, const std::filesystem::path& target, mode_t mode,
                                                Unpacked& unpacked) {
  // O_NOFOLLOW: a link already at the target is refused, not written through.
  core::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
  if (out.get() < 0) return std::unexpected(io_error());
  unpacked.wrote(target);
  std::vector<char> buffer(kReadBytes);
  while (true) {
    const la_ssize_t n = archive_read_data(handle, buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(LocalAiLlamaRuntimeError(Kind::Io, archive_error_string(handle)));
    if (n == 0) break;
    if (!write_all(out.get(), buffer.data(), static_cast<std::size_t>(n))) return std::unexpected(io_error());
  }
  if (::fchmod(out.get(), mode) != 0) return std::unexpected(io_error());
  if (::close(out.release()) != 0) return std::unexpected(io_error());
  return {};
}

LocalAiLlamaRuntimeResult<void> unpack_tar_gz(const std::filesystem::path& dir, const std::filesystem::path& file,
                                              Unpacked& unpacked) {
  ArchiveHandle handle(archive_read_new());
  if (!handle) return std::unexpected(LocalAiLlamaRuntimeError(Kind::Zip, "no archive reader"));
  if (archive_read_support_filter_gzip(handle.get()) != ARCHIVE_OK ||
      archive_read_support_format_tar(handle.get()) != ARCHIVE_OK ||
      archive_read_open_filename(handle.get(), file.c_str(), kReadBytes) != ARCHIVE_OK) {
    return std::unexpected(tar_error(handle.get()));
  }
  std::optional<std::string> top;
  for (;;) {
    archive_entry* entry = nullptr;
    const int read = archive_read_next_header(handle.get(), &entry);
    if (read == ARCHIVE_EOF) break;
    if (read != ARCHIVE_OK && read != ARCHIVE_WARN) return std::unexpected(tar_error(handle.get()));
    const char* raw = archive_entry_pathname(entry);
    const auto name = below_top_folder(raw != nullptr ? raw : "", top);
    if (!name) return std::unexpected(LocalAiLlamaRuntimeError(Kind::Validation));
    const mode_t type = archive_entry_filetype(entry);
    if (name->empty()) {
      if (type != AE_IFDIR) return std::unexpected(LocalAiLlamaRuntimeError(Kind::Validation));
      continue;
    }
    const auto target = archive_entry_target(dir, *name);
    if (!target) return std::unexpected(LocalAiLlamaRuntimeError(Kind::Validation));
    // Folders come into being as parents of what they hold.
    if (type == AE_IFDIR) continue;
    const bool hard_link = archive_entry_hardlink(entry) != nullptr;
    if (type == AE_IFREG && !hard_link) {
      if (auto parents = make_parents(dir, *target, unpacked); !parents) return parents;
      const mode_t mode = (archive_entry_perm(entry) & 0111) != 0 ? 0755 : 0644;
      if (auto written = unpack_tar_file(handle.get(), *target, mode, unpacked); !written) return written;
      continue;
    }
    if (type == AE_IFLNK && !hard_link) {
      const char* link = archive_entry_symlink(entry);
      if (link == nullptr || !link_stays_inside(dir, *target, link)) {
        return std::unexpected(LocalAiLlamaRuntimeError(Kind::Validation));
      }
      if (auto parents = make_parents(dir, *target, unpacked); !parents) return parents;
      // A reinstallation finds the link of the last one in place.
      if (::unlink(target->c_str()) != 0 && errno != ENOENT) return std::unexpected(io_error());
      if (::symlink(link, target->c_str()) != 0) return std::unexpected(io_error());
      unpacked.wrote(*target);
      continue;
    }
    // Hard links, devices, fifos and sockets have no place in a runtime.
    return std::unexpected(LocalAiLlamaRuntimeError(Kind::Validation));
  }
  return {};
}

}  // namespace

std::optional<std::filesystem::path> archive_entry_target(const std::filesystem::path& install_dir,
                                                          std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  // "C:x", "C:\x": a drive, absolute or relative to that drive's folder.
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;
  std::filesystem::path relative;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    // A colon in a component names a stream or a device on Windows.
    if (part.find(':') != std::string_view::npos) return std::nullopt;
    if (!part.empty() && part != ".") relative /= std::string(part);
    start = end + 1;
  }
  if (relative.empty()) return std::nullopt;
  std::filesystem::path target = (install_dir / relative).lexically_normal();
  const std::filesystem::path base = install_dir.lexically_normal();
  const auto rel = target.lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return target;
}

void LocalAiRuntimeManager::record_llama_runtime_progress(LocalAiLlamaRuntimeState state,
                                                          std::uint64_t downloaded_bytes) {
  if (auto guard = job_.lock()) {
    if (**guard) {
      (**guard)->state = state;
      (**guard)->downloaded_bytes = downloaded_bytes;
    }
  }
  (void)write_llama_runtime_download_state(state, downloaded_bytes, std::nullopt);
}

LocalAiLlamaRuntimeResult<void> LocalAiRuntimeManager::install_runtime() {
  const std::filesystem::path dir = install_dir();
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  if (made) return std::unexpected(LocalAiLlamaRuntimeError(Kind::Io, made.message()));
  const std::filesystem::path temp = temp_archive_path();
  std::error_code ignored;
  std::filesystem::remove(temp, ignored);
  if (auto written = write_llama_runtime_download_state(LocalAiLlamaRuntimeState::Downloading, 0, std::nullopt);
      !written) {
    return written;
  }

  const auto progress = [&](std::uint64_t received) {
    record_llama_runtime_progress(LocalAiLlamaRuntimeState::Downloading, received);
  };
  auto fetched = net::download_file(
      https_, {.url = runtime_.archive_url, .partial = temp, .max_bytes = runtime_.archive_size, .progress = progress});
  if (!fetched) {
    const net::DownloadError& failure = fetched.error();
    switch (failure.kind) {
      case net::DownloadErrorKind::Io: return std::unexpected(io_error(failure.error_number));
      case net::DownloadErrorKind::Oversized: return std::unexpected(LocalAiLlamaRuntimeError(Kind::Validation));
      case net::DownloadErrorKind::Transfer: break;
    }
    // A failure once bytes have arrived is a failed read of the body.
    const Kind kind = failure.received > 0 ? Kind::Io : Kind::Download;
    return std::unexpected(LocalAiLlamaRuntimeError(kind, failure.https.text));
  }
  record_llama_runtime_progress(LocalAiLlamaRuntimeState::Verifying, runtime_.archive_size);

  // Nothing of the archive is read as a zip before both checks pass; a size
  // of 0 is the unconfigured placeholder and never passes.
  const auto length = file_length(temp);
  if (!length) return std::unexpected(LocalAiLlamaRuntimeError(Kind::Io, length.error().message()));
  if (runtime_.archive_size == 0 || *length != runtime_.archive_size) {
    return std::unexpected(LocalAiLlamaRuntimeError(Kind::Validation));
  }
  if (!digest_matches(runtime_.archive_sha256, fetched->sha256_hex)) {
    return std::unexpected(LocalAiLlamaRuntimeError(Kind::Validation));
  }

  // Whatever fails from here on takes back what the archive put in place.
  Unpacked unpacked;
  auto unpacking = runtime_.format == LlamaRuntimeArchiveFormat::TarGz ? unpack_tar_gz(dir, temp, unpacked)
                                                                       : unpack_zip(dir, temp, runtime_, unpacked);
  if (!unpacking) return unpacking;
  struct stat info {};
  if (::lstat((dir / runtime_.executable_name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::unexpected(LocalAiLlamaRuntimeError(Kind::Validation));
  }
  std::filesystem::remove(temp, ignored);
  const auto executable_digest = file_sha256_hex(dir / runtime_.executable_name);
  if (!executable_digest) return std::unexpected(LocalAiLlamaRuntimeError(Kind::Validation));

  core::Json manifest = core::Json::object();
  manifest["runtimeId"] = runtime_.runtime_id;
  manifest["displayName"] = std::string(LLAMA_RUNTIME_DISPLAY_NAME);
  manifest["version"] = std::string(LLAMA_RUNTIME_VERSION);
  manifest["archiveSha256"] = runtime_.archive_sha256;
  manifest["executableSha256"] = *executable_digest;
  manifest["installedAt"] = core::now_rfc3339_ms(*clock_);
  std::string text;
  try {
    text = pretty_json(manifest);
  } catch (const core::Json::exception& error) {
    return std::unexpected(LocalAiLlamaRuntimeError(Kind::Validation, error.what()));
  }
  if (auto written = replace_file(dir / LLAMA_RUNTIME_MANIFEST_FILE, text, 0644); !written) {
    return std::unexpected(LocalAiLlamaRuntimeError(Kind::Io, written.error().message()));
  }
  if (auto written =
          write_llama_runtime_download_state(LocalAiLlamaRuntimeState::Ready, runtime_.archive_size, std::nullopt);
      !written) {
    std::filesystem::remove(dir / LLAMA_RUNTIME_MANIFEST_FILE, ignored);
    return written;
  }
  unpacked.keep();
  return {};
}

void LocalAiRuntimeManager::fail_install(const LocalAiLlamaRuntimeError& error) {
  // An archive that failed is never used again: a new preparation starts
  // from its first byte, so its body would only hold the disk.
  std::error_code ignored;
  std::filesystem::remove(temp_archive_path(), ignored);
  const std::string text = llama_runtime_failure_text(error);
  std::uint64_t downloaded = 0;
  if (auto guard = job_.lock()) {
    if (**guard) downloaded = (**guard)->downloaded_bytes;
  }
  (void)write_llama_runtime_download_state(LocalAiLlamaRuntimeState::Failed, downloaded, text);
  if (auto guard = job_.lock()) {
    **guard = ActiveLlamaRuntimeJob{text, clock_->mono(), downloaded, runtime_.archive_size,
                                    LocalAiLlamaRuntimeState::Failed};
  }
}

void LocalAiRuntimeManager::run_llama_runtime_download() {
  if (auto installed = install_runtime(); !installed) return fail_install(installed.error());
  if (auto guard = job_.lock()) (*guard)->reset();
}

}  // namespace marlovent::ai
