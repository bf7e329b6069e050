/*
 * Holds fingerprints of announced texts, each with its expiry time, in a list guarded by a mutex;
 * both methods drop lapsed entries before they use it.
 */
#include "clipboard/own_writes.h"

#include <algorithm>

#include "clipboard/clipboard_watcher.h"

namespace marlovent::clipboard {

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;

}  // namespace

void OwnClipboardWrites::announce(std::string_view text, core::Mono now) {
  std::string fingerprint = text_fingerprint(text);
  std::lock_guard lock(mutex_);
  std::erase_if(announced_, [now](const Announced& a) { return a.until < now; });
  // Clock values are in nanoseconds: 5000 ms adds 5,000,000,000.
  announced_.push_back({std::move(fingerprint), core::Mono{now.ns + OWN_WRITE_LIFETIME_MS * kNsPerMs}});
}

bool OwnClipboardWrites::claim(std::string_view fingerprint, core::Mono now) {
  std::lock_guard lock(mutex_);
  std::erase_if(announced_, [now](const Announced& a) { return a.until < now; });
  const auto found = std::find_if(announced_.begin(), announced_.end(),
                                  [fingerprint](const Announced& a) { return a.fingerprint == fingerprint; });
  if (found == announced_.end()) return false;
  // Removes a single entry, so a text announced twice can be claimed twice.
  announced_.erase(found);
  return true;
}

}  // namespace marlovent::clipboard
