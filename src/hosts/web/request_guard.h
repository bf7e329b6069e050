#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marlovent::host::web {

// 32 random bytes from the system's CSPRNG, as 64 lower-case hex digits;
// none when the generator fails (the host then does not start).
std::optional<std::string> make_token();

// What the web host checks on every request before any route runs. The
// token travels in a cookie that only this origin gets (HttpOnly,
// SameSite=Strict), so other pages can neither read nor send it; the Host
// check keeps names that resolve to 127.0.0.1 (rebinding) out, the Origin
// check keeps other origins' requests out even where a cookie would ride
// along.
class RequestGuard {
 public:
  RequestGuard(std::string token, std::uint16_t port);

  const std::string& token() const { return token_; }
  std::string origin() const;
  // The cookie carries the port in its name: cookies do not tell ports
  // apart, and two programs on two ports must not overwrite each other's.
  std::string cookie_name() const;
  std::string set_cookie_header() const;

  bool host_ok(std::string_view host_header) const;
  // `origin` none: the request carried no Origin header. A state-changing
  // request (POST) must carry ours; others may omit it.
  bool origin_ok(std::optional<std::string_view> origin, bool state_changing) const;
  // Fetch metadata: only same-origin requests and the user's own
  // navigation ("none") pass.
  bool fetch_site_ok(std::optional<std::string_view> sec_fetch_site) const;
  // The value of the Cookie header.
  bool cookie_ok(std::optional<std::string_view> cookie_header) const;
  // The bootstrap link's token (the `t` query parameter).
  bool token_matches(std::string_view candidate) const;

 private:
  std::string token_;
  std::uint16_t port_;
};

}  // namespace marlovent::host::web
