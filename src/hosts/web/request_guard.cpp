/*
 * Makes the page's token and answers separate yes-or-no questions about a request's headers;
 * combining the answers is left to the caller. The expected host, origin and cookie name are all
 * built from the port given at construction, so it must be the one the browser connects to.
 * cookie_ok finds the candidate values and token_matches compares them.
 */
#include "hosts/web/request_guard.h"

#include <array>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace marlovent::host::web {
namespace {

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> make_token() {
  std::array<unsigned char, 32> bytes{};
  // RAND_bytes returns 1 only on success; otherwise the buffer must not become a token.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() * 2);
  // Zero padding keeps two digits per byte (10 gives "0a"), so the length is always 64.
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  // Unlike a plain memset, this wipe is not optimized away.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return out;
}

RequestGuard::RequestGuard(std::string token, std::uint16_t port) : token_(std::move(token)), port_(port) {}

std::string RequestGuard::origin() const { return fmt::format("http://127.0.0.1:{}", port_); }

std::string RequestGuard::cookie_name() const { return fmt::format("marlovent_token_{}", port_); }

std::string RequestGuard::set_cookie_header() const {
  return fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", cookie_name(), token_);
}

// An exact match: "localhost" or a missing port fails.
bool RequestGuard::host_ok(std::string_view host_header) const {
  return host_header == fmt::format("127.0.0.1:{}", port_);
}

bool RequestGuard::origin_ok(std::optional<std::string_view> origin_header, bool state_changing) const {
  // A missing Origin passes only when the request changes nothing.
  if (!origin_header) return !state_changing;
  return *origin_header == origin();
}

bool RequestGuard::fetch_site_ok(std::optional<std::string_view> sec_fetch_site) const {
  // Clients that do not send this header are let through here.
  if (!sec_fetch_site) return true;
  return *sec_fetch_site == "same-origin" || *sec_fetch_site == "none";
}

// Sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both sides.
bool RequestGuard::token_matches(std::string_view candidate) const {
  // Compared in constant time, so the answer's timing tells nothing of
  // how much of a guess was right.
  return candidate.size() == token_.size() && CRYPTO_memcmp(candidate.data(), token_.data(), token_.size()) == 0;
}

bool RequestGuard::cookie_ok(std::optional<std::string_view> cookie_header) const {
  if (!cookie_header) return false;
  const std::string name = cookie_name();
  std::string_view rest = *cookie_header;
  while (!rest.empty()) {
    const auto semicolon = rest.find(';');
    std::string_view pair = trim_spaces(rest.substr(0, semicolon));
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    if (trim_spaces(pair.substr(0, equals)) != name) continue;
    // A wrong value under the right name does not end the search, as a header can repeat a name.
    if (token_matches(trim_spaces(pair.substr(equals + 1)))) return true;
  }
  return false;
}

}  // namespace marlovent::host::web
