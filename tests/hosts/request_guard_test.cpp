/*
 * Checks the request guard from outside: a guard is built from a token and a port, and its
 * predicates are asked about header values as a browser or another client would send them. Host,
 * origin, fetch site and cookie are judged by separate calls, so each test varies one header at a
 * time. The guards hold no state between calls here, so the order of the checks does not matter.
 */
#include "hosts/web/request_guard.h"

#include <set>

#include <gtest/gtest.h>

namespace marlovent::host::web {
namespace {

const std::string kToken(64, 'a');

TEST(RequestGuard, TokensAreRandomHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    // The result is an optional, so it has to be asserted before it is dereferenced below.
    const auto token = make_token();
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->size(), 64u);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(RequestGuard, AcceptsOnlyOurHostAndOrigin) {
  const RequestGuard guard(kToken, 43123);
  EXPECT_TRUE(guard.host_ok("127.0.0.1:43123"));
  for (const char* host : {"localhost:43123", "127.0.0.1", "127.0.0.1:43124", "evil.example:43123", ""}) {
    EXPECT_FALSE(guard.host_ok(host)) << host;
  }
  EXPECT_TRUE(guard.origin_ok("http://127.0.0.1:43123", true));
  EXPECT_TRUE(guard.origin_ok(std::nullopt, false));
  EXPECT_FALSE(guard.origin_ok(std::nullopt, true));
  // A wrong origin is refused even with the second argument false; that flag excuses a missing
  // origin, not a foreign one.
  for (const char* origin : {"null", "http://localhost:43123", "https://127.0.0.1:43123", "http://127.0.0.1:43124",
                             "http://127.0.0.1:43123/", "http://evil.example"}) {
    EXPECT_FALSE(guard.origin_ok(origin, false)) << origin;
  }
  EXPECT_TRUE(guard.fetch_site_ok(std::nullopt));
  EXPECT_TRUE(guard.fetch_site_ok("same-origin"));
  EXPECT_TRUE(guard.fetch_site_ok("none"));
  EXPECT_FALSE(guard.fetch_site_ok("same-site"));
  EXPECT_FALSE(guard.fetch_site_ok("cross-site"));
}

TEST(RequestGuard, TheCookieMustCarryThisPortsToken) {
  const RequestGuard guard(kToken, 43123);
  EXPECT_EQ(guard.set_cookie_header(), "marlovent_token_43123=" + kToken + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_TRUE(guard.cookie_ok("marlovent_token_43123=" + kToken));
  EXPECT_TRUE(guard.cookie_ok("a=b; marlovent_token_43123=" + kToken + "; c=d"));
  EXPECT_FALSE(guard.cookie_ok(std::nullopt));
  EXPECT_FALSE(guard.cookie_ok("marlovent_token_43124=" + kToken));
  // Near misses of 63 and 65 characters: neither a shortened token nor one with a tail may pass.
  EXPECT_FALSE(guard.cookie_ok("marlovent_token_43123=" + kToken.substr(1)));
  EXPECT_FALSE(guard.cookie_ok("marlovent_token_43123=" + kToken + "0"));
  EXPECT_FALSE(guard.cookie_ok("marlovent_token_43123="));
  EXPECT_TRUE(guard.token_matches(kToken));
  EXPECT_FALSE(guard.token_matches(std::string(64, 'b')));
}

}  // namespace
}  // namespace marlovent::host::web
