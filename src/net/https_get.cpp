#include "net/https_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>

#include "net/curl_handle.h"

namespace marlovent::net {
namespace {

bool is_https(std::string_view url) {
  if (url.size() <= 8 || url.find('\0') != std::string_view::npos) return false;
  std::string scheme(url.substr(0, 8));
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return scheme == "https://";
}

using SteadyTime = std::chrono::steady_clock::time_point;

struct Transfer {
  CURL* curl = nullptr;
  const HttpsSettings* settings = nullptr;
  const HttpsBodySink* sink = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  bool begun = false;
  // libcurl hands over what each TLS record carried; the receiver gets
  // full reads of HTTPS_READ_BYTES (the last one shorter).
  std::string pending;
  std::optional<HttpsError> stopped;
  curl_off_t last_count = 0;
  SteadyTime last_activity{};
};

long response_status(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

HttpsError status_error(long status) {
  return HttpsError{HttpsErrorKind::BadStatus, status, "HTTP status " + std::to_string(status)};
}

bool cancelled(const Transfer& t) { return t.cancel != nullptr && t.cancel->load(); }

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Only the final answer's body reaches here (redirects are followed), so
  // anything but 2xx, a 3xx without a target included, is refused.
  const long status = response_status(t.curl);
  if (status < 200 || status >= 300) {
    t.stopped = status_error(status);
    return CURL_WRITEFUNC_ERROR;
  }
  if (cancelled(t)) {
    t.stopped = HttpsError{HttpsErrorKind::Cancelled, status, "cancelled"};
    return CURL_WRITEFUNC_ERROR;
  }
  if (!t.begun) {
    t.begun = true;
    t.pending.reserve(HTTPS_READ_BYTES);
    if (t.sink->begin && !t.sink->begin()) {
      t.stopped = HttpsError{HttpsErrorKind::Cancelled, status, "stopped by the receiver"};
      return CURL_WRITEFUNC_ERROR;
    }
  }
  std::string_view rest(data, length);
  while (!rest.empty()) {
    const std::size_t take = std::min(rest.size(), HTTPS_READ_BYTES - t.pending.size());
    t.pending.append(rest.substr(0, take));
    rest.remove_prefix(take);
    if (t.pending.size() < HTTPS_READ_BYTES) break;
    if (!t.sink->read(t.pending)) {
      t.stopped = HttpsError{HttpsErrorKind::Cancelled, status, "stopped by the receiver"};
      return CURL_WRITEFUNC_ERROR;
    }
    t.pending.clear();
  }
  return length;
}

// Stops a cancelled transfer and one that has waited too long: for the
// answer until the first body byte, then for each read.
int on_progress(void* user, curl_off_t, curl_off_t now_count, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (cancelled(t)) {
    t.stopped = HttpsError{HttpsErrorKind::Cancelled, 0, "cancelled"};
    return 1;
  }
  const SteadyTime now = std::chrono::steady_clock::now();
  if (now_count != t.last_count) {
    t.last_count = now_count;
    t.last_activity = now;
    return 0;
  }
  const long limit = t.last_count == 0 ? t.settings->answer_timeout_seconds : t.settings->read_timeout_seconds;
  if (now - t.last_activity > std::chrono::seconds(limit)) {
    t.stopped = HttpsError{HttpsErrorKind::Timeout, 0,
                           t.last_count == 0 ? "timed out waiting for the answer" : "timed out reading the body"};
    return 1;
  }
  return 0;
}

HttpsError curl_error(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpsError{HttpsErrorKind::Timeout, 0, "timed out"};
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpsError{HttpsErrorKind::Transport, 0, "too many redirects"};
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpsError{HttpsErrorKind::Transport, 0, "redirect to an address that is not https"};
    default:
      return HttpsError{HttpsErrorKind::Transport, 0, std::string("transfer failed: ") + curl_easy_strerror(code)};
  }
}

}  // namespace

core::Expected<void, HttpsError> https_get(const HttpsSettings& settings, std::string_view url,
                                          const HttpsBodySink& sink, const std::atomic<bool>* cancel) {
  if (!is_https(url)) return std::unexpected(HttpsError{HttpsErrorKind::Refused, 0, "not an https address"});
  CurlHandle curl = new_curl_handle();
  if (!curl) return std::unexpected(HttpsError{HttpsErrorKind::Transport, 0, "libcurl unavailable"});

  Transfer transfer;
  transfer.curl = curl.get();
  transfer.settings = &settings;
  transfer.sink = &sink;
  transfer.cancel = cancel;
  const std::string address(url);
  const std::string ca = settings.ca_file ? settings.ca_file->string() : std::string();
  CURL* c = curl.get();
  bool set = curl_easy_setopt(c, CURLOPT_URL, address.c_str()) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings.answer_timeout_seconds) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(HTTPS_READ_BYTES)) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_write) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
  if (set && !ca.empty()) set = curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str()) == CURLE_OK;
  if (set && settings.bypass_proxy) set = curl_easy_setopt(c, CURLOPT_NOPROXY, "*") == CURLE_OK;
  if (!set) return std::unexpected(HttpsError{HttpsErrorKind::Transport, 0, "libcurl refused a setting"});

  if (cancel != nullptr && cancel->load()) return std::unexpected(HttpsError{HttpsErrorKind::Cancelled, 0, "cancelled"});
  transfer.last_activity = std::chrono::steady_clock::now();
  const CURLcode done = curl_easy_perform(c);
  if (transfer.stopped) return std::unexpected(*transfer.stopped);
  if (done != CURLE_OK) return std::unexpected(curl_error(done));
  const long status = response_status(c);
  if (status < 200 || status >= 300) return std::unexpected(status_error(status));
  if (!transfer.begun && sink.begin && !sink.begin()) {
    return std::unexpected(HttpsError{HttpsErrorKind::Cancelled, status, "stopped by the receiver"});
  }
  if (!transfer.pending.empty()) {
    if (cancel != nullptr && cancel->load()) return std::unexpected(HttpsError{HttpsErrorKind::Cancelled, status, "cancelled"});
    if (!sink.read(transfer.pending)) {
      return std::unexpected(HttpsError{HttpsErrorKind::Cancelled, status, "stopped by the receiver"});
    }
  }
  return {};
}

}  // namespace marlovent::net
