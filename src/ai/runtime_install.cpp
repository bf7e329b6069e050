// The runtime installation worker: the archive is downloaded whole into a
// temporary file, its exact size and SHA-256 are checked, and only then is
// it unpacked, entry by entry, after each name has been checked.

#include "ai/runtime_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "ai/file_helpers.h"
#include "ai/model_catalogue.h"
#include "ai/runtime_manager.h"
#include "core/sha256.h"
#include "core/time.h"
#include "core/unique_fd.h"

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

LocalAiLlamaRuntimeResult<void> check_digest(const std::filesystem::path& archive, std::string_view expected) {
  core::UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(io_error());
  core::Sha256 digest;
  std::vector<char> buffer(kReadBytes);
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(io_error());
    if (n == 0) break;
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  if (!digest_matches(expected, digest.finish_hex())) return std::unexpected(LocalAiLlamaRuntimeError(Kind::Validation));
  return {};
}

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
                                             const std::filesystem::path& target) {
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
    if (::mkdir(current.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(io_error());
  }
  return {};
}

LocalAiLlamaRuntimeResult<void> unpack_entry(zip_t* archive, zip_uint64_t index, const std::filesystem::path& target,
                                             mode_t mode) {
  ZipFileHandle entry(zip_fopen_index(archive, index, 0));
  if (!entry) return std::unexpected(LocalAiLlamaRuntimeError(Kind::Io, zip_strerror(archive)));
  // O_NOFOLLOW: a link already at the target is refused, not written through.
  core::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
  if (out.get() < 0) return std::unexpected(io_error());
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

  core::UniqueFd out;
  std::uint64_t received = 0;
  std::optional<LocalAiLlamaRuntimeError> io_failure;
  net::HttpsBodySink sink;
  sink.begin = [&] {
    out = core::UniqueFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) io_failure = io_error();
    return out.get() >= 0;
  };
  sink.read = [&](std::string_view bytes) {
    if (!write_all(out.get(), bytes.data(), bytes.size())) {
      io_failure = io_error();
      return false;
    }
    received = saturating_add(received, bytes.size());
    record_llama_runtime_progress(LocalAiLlamaRuntimeState::Downloading, received);
    return true;
  };
  auto fetched = net::https_get(https_, runtime_.archive_url, sink);
  if (io_failure) return std::unexpected(*io_failure);
  if (!fetched) {
    // A failure once bytes have arrived is a failed read of the body.
    const Kind kind = received > 0 ? Kind::Io : Kind::Download;
    return std::unexpected(LocalAiLlamaRuntimeError(kind, fetched.error().text));
  }
  if (::close(out.release()) != 0) return std::unexpected(io_error());
  record_llama_runtime_progress(LocalAiLlamaRuntimeState::Verifying, runtime_.archive_size);

  // Nothing of the archive is read as a zip before both checks pass; a size
  // of 0 is the unconfigured placeholder and never passes.
  const auto length = file_length(temp);
  if (!length) return std::unexpected(LocalAiLlamaRuntimeError(Kind::Io, length.error().message()));
  if (runtime_.archive_size == 0 || *length != runtime_.archive_size) {
    return std::unexpected(LocalAiLlamaRuntimeError(Kind::Validation));
  }
  if (auto checked = check_digest(temp, runtime_.archive_sha256); !checked) return checked;

  int zip_error = 0;
  ZipHandle archive(zip_open(temp.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &zip_error));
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
    if (auto parents = make_parents(dir, *target); !parents) return parents;
    const bool is_executable =
        runtime_.executable_mode && target->parent_path() == dir.lexically_normal() &&
        target->filename() == runtime_.executable_name;
    if (auto unpacked = unpack_entry(archive.get(), i, *target, is_executable ? 0755 : 0644); !unpacked) {
      return unpacked;
    }
  }
  struct stat info {};
  if (::lstat((dir / runtime_.executable_name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::unexpected(LocalAiLlamaRuntimeError(Kind::Validation));
  }
  archive.reset();
  std::filesystem::remove(temp, ignored);

  core::Json manifest = core::Json::object();
  manifest["runtimeId"] = runtime_.runtime_id;
  manifest["displayName"] = std::string(LLAMA_RUNTIME_DISPLAY_NAME);
  manifest["version"] = std::string(LLAMA_RUNTIME_VERSION);
  manifest["archiveSha256"] = runtime_.archive_sha256;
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
  return write_llama_runtime_download_state(LocalAiLlamaRuntimeState::Ready, runtime_.archive_size, std::nullopt);
}

void LocalAiRuntimeManager::fail_install(const LocalAiLlamaRuntimeError& error) {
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
