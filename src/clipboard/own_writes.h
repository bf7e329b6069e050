#pragma once

// Texts the program itself puts on the clipboard only for a moment (an
// expansion pasted into another application, and the user's text put back
// after it), which the watcher must not take for copies of the user's.
// The writer announces each text before it writes it; the watcher's next
// read of that text claims the announcement. An announcement the watcher
// never meets (a change it did not see between two quick writes) lapses
// after OWN_WRITE_LIFETIME_MS, so that a later copy of the same text by
// the user is kept as usual.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"

namespace marlovent::clipboard {

inline constexpr std::int64_t OWN_WRITE_LIFETIME_MS = 5000;

class OwnClipboardWrites {
 public:
  // Before the text is written.
  void announce(std::string_view text, core::Mono now);
  // True, once, for a text announced within its lifetime; `fingerprint` is
  // the watcher's text_fingerprint of what it read.
  bool claim(std::string_view fingerprint, core::Mono now);

 private:
  struct Announced {
    std::string fingerprint;
    core::Mono until;
  };
  std::mutex mutex_;
  std::vector<Announced> announced_;
};

}  // namespace marlovent::clipboard
