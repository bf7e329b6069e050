// The handshake's first look at a head: only one that carries the page's
// token (its cookie, or the printed link's `t`) goes on to a request worker.
#include "hosts/web/head_screen.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace marlovent::host::web {
namespace {

using Verdict = HeadScreen::Verdict;

// The wrong-token rows use 64 of another letter, so they fail on content and not on length.
const std::string kToken(64, 'a');
const RequestGuard kGuard(kToken, 4321);
// The cookie's name ends in the port given to the guard. Browsers share cookies between ports of
// one host, so the name is what keeps two instances apart: the row with 4322 gets no pass here.
const std::string kCookie = "marlovent_token_4321=" + kToken;

TEST(HeadScreen, Table) {
  struct Case {
    std::string name;
    std::string bytes;
    Verdict verdict;
    bool event_stream = false;
  };
  // A head without its closing blank line stays Incomplete even when the right cookie is already
  // there. The t parameter counts on the root path only, and a header's name must match as a
  // whole, so X-Cookie is no cookie.
  const std::vector<Case> cases{
      {"nothing yet", "", Verdict::Incomplete},
      {"a head still coming", "GET /desktop HTTP/1.1\r\nCookie: " + kCookie + "\r\n", Verdict::Incomplete},
      {"the page's cookie", "GET /desktop HTTP/1.1\r\nHost: x\r\nCookie: " + kCookie + "\r\n\r\n", Verdict::Token},
      {"among other cookies, any case of the name",
       "POST /ipc HTTP/1.1\r\ncookie: a=1; " + kCookie + "; b=2\r\n\r\n{\"id\":1}", Verdict::Token},
      {"bare line feeds", "GET /desktop HTTP/1.1\nCookie: " + kCookie + "\n\n", Verdict::Token},
      {"the event stream", "GET /events?wid=desktop HTTP/1.1\r\nCookie: " + kCookie + "\r\n\r\n", Verdict::Token,
       true},
      {"an event stream without the token",
       "GET /events?wid=desktop HTTP/1.1\r\nHost: x\r\n\r\n", Verdict::NoToken, true},
      {"the printed link", "GET /?t=" + kToken + " HTTP/1.1\r\nHost: x\r\n\r\n", Verdict::Token},
      {"the printed link with a wrong token", "GET /?t=" + std::string(64, 'b') + " HTTP/1.1\r\n\r\n",
       Verdict::NoToken},
      {"the token in another path's query", "GET /desktop?t=" + kToken + " HTTP/1.1\r\n\r\n", Verdict::NoToken},
      {"no cookie", "GET /desktop HTTP/1.1\r\nHost: x\r\n\r\n", Verdict::NoToken},
      {"another port's cookie", "GET / HTTP/1.1\r\nCookie: marlovent_token_4322=" + kToken + "\r\n\r\n",
       Verdict::NoToken},
      {"the token in another header", "GET / HTTP/1.1\r\nX-Cookie: " + kCookie + "\r\n\r\n", Verdict::NoToken},
      {"a wrong token", "GET / HTTP/1.1\r\nCookie: marlovent_token_4321=" + std::string(64, 'b') + "\r\n\r\n",
       Verdict::NoToken},
      {"no request line to speak of", "hello\r\n\r\n", Verdict::NoToken},
      {"a head past the limit", "GET / HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'x'), Verdict::TooLarge},
      {"a whole head past the limit",
       "GET / HTTP/1.1\r\nCookie: " + kCookie + "\r\nX: " + std::string(kMaxHeadBytes, 'x') + "\r\n\r\n",
       Verdict::TooLarge},
  };
  // The oversized rows hold kMaxHeadBytes of filler on top of a request line, so they pass the
  // limit by the length of everything else. Size wins over the cookie: a finished head with the
  // right token is still TooLarge.
  for (const auto& c : cases) {
    const HeadScreen seen = screen_head(c.bytes, kGuard);
    EXPECT_EQ(seen.verdict, c.verdict) << c.name;
    // The stream flag is compared for Token and NoToken only; with the other two verdicts a caller
    // should not rely on it.
    if (c.verdict == Verdict::Token || c.verdict == Verdict::NoToken) {
      EXPECT_EQ(seen.event_stream, c.event_stream) << c.name;
    }
  }
}

}  // namespace
}  // namespace marlovent::host::web
