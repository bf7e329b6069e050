#include "net/download_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "core/sha256.h"
#include "core/unique_fd.h"

namespace marlovent::net {
namespace {

bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

core::Expected<Downloaded, DownloadError> download_file(const HttpsSettings& settings, const DownloadRequest& request) {
  core::UniqueFd out;
  core::Sha256 digest;
  std::uint64_t received = 0;
  std::optional<int> io_failure;
  bool oversized = false;
  HttpsBodySink sink;
  // Created only once the server has answered with a body to keep.
  sink.begin = [&] {
    out = core::UniqueFd(::open(request.partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) io_failure = errno;
    return out.get() >= 0;
  };
  sink.read = [&](std::string_view bytes) {
    if (bytes.size() > request.max_bytes - received) {
      oversized = true;
      return false;
    }
    if (!write_all(out.get(), bytes)) {
      io_failure = errno;
      return false;
    }
    digest.update(bytes);
    received += bytes.size();
    if (request.progress) request.progress(received);
    return true;
  };
  auto fetched = https_get(settings, request.url, sink, request.cancel);
  if (!fetched) {
    out.reset();
    DownloadError error;
    error.received = received;
    if (io_failure) {
      error.kind = DownloadErrorKind::Io;
      error.error_number = *io_failure;
    } else if (oversized) {
      error.kind = DownloadErrorKind::Oversized;
    } else {
      error.https = std::move(fetched.error());
    }
    return std::unexpected(std::move(error));
  }
  if (::close(out.release()) != 0) {
    DownloadError error{DownloadErrorKind::Io, errno, {}, received};
    return std::unexpected(std::move(error));
  }
  return Downloaded{received, digest.finish_hex()};
}

}  // namespace marlovent::net
