/*
 * Reads the kept blocks from `in`, publishes them under the CLIPBOARD selection, reports ownership
 * on `out`, then waits until the selection is lost or a wait fails.
 */
#include "platform/x11/x11_clipboard_keeper.h"

#include <stop_token>

#include "platform/x11/x11_selection.h"

namespace marlovent::platform::x11 {

int run_clipboard_keeper(int in, int out) {
  const auto blocks = read_kept_blocks(in);
  if (!blocks) return 2;
  auto owner = SelectionOwner::start(nullptr);
  if (!owner) return 1;
  if (!(*owner)->acquire()) return 1;
  for (const auto& [format, block] : *blocks) (void)(*owner)->publish(format, block);
  (*owner)->commit();
  // Comes after the commit; each failure above returns without this report.
  tell_keeper_owns(out);
  // Until another program copies (or the desktop goes).
  std::stop_source never;
  while ((*owner)->owns()) {
    if (!(*owner)->wait_for_change((*owner)->sequence(), never.get_token())) break;
  }
  return 0;
}

}  // namespace marlovent::platform::x11
