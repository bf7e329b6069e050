/*
 * Sends a batch of key events and, if only part was accepted, works out which keys that part left
 * down and releases them.
 */
#include "platform/key_batch.h"

#include <algorithm>
#include <vector>

namespace marlovent::platform {

namespace {

bool same_key(const InputEvent& a, const InputEvent& b) { return a.kind == b.kind && a.code == b.code; }

}  // namespace

std::size_t send_releasing(Input& input, std::span<const InputEvent> events) {
  const std::size_t accepted = std::min(input.send(events), events.size());
  if (accepted == events.size()) return accepted;
  std::vector<InputEvent> held;
  // With Ctrl down and V down accepted out of a full Ctrl+V, `held` ends as Ctrl, V and the
  // releases go out as V up, Ctrl up. A repeated down is kept once, since one up ends it.
  for (const InputEvent& e : events.first(accepted)) {
    const auto found = std::ranges::find_if(held, [&](const InputEvent& h) { return same_key(h, e); });
    if (e.up) {
      if (found != held.end()) held.erase(found);
    } else if (found == held.end()) {
      held.push_back(e);
    }
  }
  if (held.empty()) return accepted;
  std::vector<InputEvent> releases;
  for (auto it = held.rbegin(); it != held.rend(); ++it) releases.push_back(InputEvent{it->kind, it->code, true});
  const std::size_t released = std::min(input.send(releases), releases.size());
  // What the batch dropped gets one more try each, on its own.
  for (const InputEvent& e : std::span(releases).subspan(released)) (void)input.send(std::span(&e, 1));
  return accepted;
}

}  // namespace marlovent::platform
