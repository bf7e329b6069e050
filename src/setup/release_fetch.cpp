/*
 * Downloads an address with libcurl under a policy on schemes, a size limit and time limits.
 * fetch_stream checks the address, sets up a handle and runs the transfer, during which libcurl
 * calls on_write for each piece. on_write applies the status and size rules, passes the piece on
 * and records in the shared Transfer why it stopped. After the transfer that record is read before
 * libcurl's own result. fetch_all is the same path with a callback that gathers the pieces.
 */
#include "setup/release_fetch.h"

#include <curl/curl.h>

#include "core/utf8.h"
#include "net/curl_handle.h"

namespace marlovent::shell {
namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && core::ascii_iequals(text.substr(0, prefix.size()), prefix);
}

// "http://127.0.0.1" followed by a port, a path or nothing.
bool is_loopback_http(std::string_view url) {
  constexpr std::string_view kPrefix = "http://127.0.0.1";
  if (!starts_with_ci(url, kPrefix)) return false;
  // The next character matters: without this test, a host whose last number merely begins with 1,
  // such as 10, would match the prefix too.
  const std::string_view rest = url.substr(kPrefix.size());
  return rest.empty() || rest.front() == ':' || rest.front() == '/';
}

// Shared by fetch_stream and on_write. It lives on the stack of fetch_stream and is valid only
// while the transfer runs. `received` never exceeds `max_bytes`.
struct Transfer {
  CURL* curl = nullptr;
  std::size_t max_bytes = 0;
  std::size_t received = 0;
  const std::function<bool(std::string_view, std::optional<std::uint64_t>)>* on_chunk = nullptr;
  std::optional<FetchError> stopped{};
};

// Any return value other than the length offered makes libcurl abort the transfer. `stopped` is
// set before each such return, since libcurl itself would report just a write error.
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  // The option that fails on HTTP errors covers codes from 400 up, so other answers outside 2xx
  // have to be kept from the callback here.
  if (status < 200 || status >= 300) {
    t.stopped = FetchError::Transfer;
    return CURL_WRITEFUNC_ERROR;
  }
  // Stays -1 when the server announces no length.
  curl_off_t announced = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced > 0 && static_cast<std::uint64_t>(announced) > t.max_bytes) {
    t.stopped = FetchError::TooLarge;
    return CURL_WRITEFUNC_ERROR;
  }
  // Written as a subtraction so that it cannot overflow, which relies on `received` being within
  // the limit. With a limit of 100 and 90 received, a piece of 11 is refused before any of it is
  // delivered.
  if (length > t.max_bytes - t.received) {
    t.stopped = FetchError::TooLarge;
    return CURL_WRITEFUNC_ERROR;
  }
  t.received += length;
  // An announced length of zero is passed on as zero; only an unknown one becomes none.
  const std::optional<std::uint64_t> total =
      announced >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(announced)) : std::nullopt;
  if (!(*t.on_chunk)(std::string_view(data, length), total)) {
    t.stopped = FetchError::Cancelled;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

}  // namespace

bool fetch_allowed(const FetchPolicy& policy, std::string_view url) {
  // The scheme alone, 8 characters, is not an address. A shorter text is no problem for substr,
  // which just gives what there is.
  if (core::ascii_lower(url.substr(0, 8)) == "https://") return url.size() > 8;
  return policy.allow_loopback_http && is_loopback_http(url);
}

// Pieces already handed to `on_chunk` are not taken back on an error, so the caller must treat
// them as incomplete unless this succeeds.
core::Expected<void, FetchError> fetch_stream(
    const FetchPolicy& policy, std::string_view url, std::size_t max_bytes,
    const std::function<bool(std::string_view, std::optional<std::uint64_t>)>& on_chunk) {
  // libcurl takes a C string and would stop at a null character, fetching a shorter address than
  // the one checked.
  if (!fetch_allowed(policy, url) || url.find('\0') != std::string_view::npos) {
    return std::unexpected(FetchError::Refused);
  }
  net::CurlHandle curl = net::new_curl_handle();
  if (!curl) return std::unexpected(FetchError::Transfer);

  Transfer transfer{curl.get(), max_bytes, 0, &on_chunk, std::nullopt};
  const std::string address(url);
  const bool loopback = policy.allow_loopback_http && is_loopback_http(url);
  CURL* c = curl.get();
  // Each option is set only if all before it succeeded, and one failure gives up before any
  // request. A libcurl that lacks an option therefore never runs with part of these rules.
  bool set = curl_easy_setopt(c, CURLOPT_URL, address.c_str()) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, loopback ? "http" : "https") == CURLE_OK;
  // Applies to loopback addresses as well: a test feed can redirect to https but not to another
  // http address.
  set = set && curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
  // Redirects are followed inside libcurl without coming back to fetch_allowed, so the protocol
  // list above is what limits them.
  set = set && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, policy.connect_timeout_seconds) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, policy.stall_seconds) == CURLE_OK;
  // Lets libcurl give up early when the size is known beforehand; on_write counts the bytes for
  // when it is not.
  set = set && curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes)) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_USERAGENT, "Marlovent/" MARLOVENT_VERSION) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_write) == CURLE_OK;
  set = set && curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  // A loopback test feed must never go through a proxy from the environment.
  if (set && loopback) set = curl_easy_setopt(c, CURLOPT_NOPROXY, "*") == CURLE_OK;
  const std::string ca_file = policy.ca_file ? policy.ca_file->string() : std::string();
  if (set && policy.ca_file) set = curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str()) == CURLE_OK;
  if (!set) return std::unexpected(FetchError::Transfer);

  const CURLcode done = curl_easy_perform(c);
  // Must come before the tests of `done`, or a cancelled or oversized transfer would be reported
  // as a plain transfer failure.
  if (transfer.stopped) return std::unexpected(*transfer.stopped);
  if (done == CURLE_FILESIZE_EXCEEDED) return std::unexpected(FetchError::TooLarge);
  if (done != CURLE_OK) return std::unexpected(FetchError::Transfer);
  // An answer without a body never reaches on_write, so its status is checked here.
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) return std::unexpected(FetchError::Transfer);
  return {};
}

core::Expected<std::string, FetchError> fetch_all(const FetchPolicy& policy, std::string_view url,
                                                 std::size_t max_bytes) {
  std::string body;
  // The callback always goes on, so Cancelled cannot come from here. On failure the part gathered
  // so far is dropped.
  auto done = fetch_stream(policy, url, max_bytes, [&](std::string_view chunk, std::optional<std::uint64_t>) {
    body.append(chunk);
    return true;
  });
  if (!done) return std::unexpected(done.error());
  return body;
}

}  // namespace marlovent::shell
