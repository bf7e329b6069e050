#pragma once

#include <cstddef>
#include <string_view>

#include "hosts/web/request_guard.h"

namespace marlovent::host::web {

// The first look at a request head, before any request worker takes it:
// whether the head is all there, and whether it carries the page's token
// (the cookie, or the printed link's `t`). Only a head with the token goes
// on to the workers; every other one is refused where it was read, so that
// connections that never show the token cannot take the workers' time.
struct HeadScreen {
  enum class Verdict {
    Incomplete,  // the blank line that ends a head has not come yet
    TooLarge,    // no head of ours is this long
    NoToken,
    Token,
  };
  Verdict verdict = Verdict::Incomplete;
  // The event stream's request: it is served on a thread of its own.
  bool event_stream = false;
};

// Heads of the page's requests stay far below this.
inline constexpr std::size_t kMaxHeadBytes = 16 * 1024;

// `bytes`: what the connection sent so far, from the head's first byte.
HeadScreen screen_head(std::string_view bytes, const RequestGuard& guard);

}  // namespace marlovent::host::web
