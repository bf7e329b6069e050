/*
 * Joins the simulated parts into one desktop: window events go to the win-event hooks, and keys
 * the hooks let through go to the keyboard sink as physical keys. Both links are callbacks that
 * capture `this`, set by each constructor and cleared by the destructor.
 */
#include "platform/sim/sim_desktop.h"

namespace marlovent::platform::sim {

SimDesktop::SimDesktop() { wire(); }

SimDesktop::SimDesktop(std::int64_t start_unix_ms) : clock_(start_unix_ms) { wire(); }

SimDesktop::~SimDesktop() {
  // The wiring points at members; cut it before they go.
  windows_.set_observer({});
  hooks_.set_pass_through({});
}

Platform SimDesktop::platform() {
  // Matched by position, so the order here has to follow Platform's own.
  return Platform{clock_,   clipboard_, windows_, input_,   hooks_,   processes_, shell_, autostart_,
                  drag_,    shortcuts_, tray_,    updater_, a11y_,    screen_,    ocr_};
}

void SimDesktop::wire() {
  windows_.set_observer([this](const WinEvent& e) { hooks_.feed_win_event(e); });
  hooks_.set_pass_through([this](const KeyEvent& e) { sink_.physical(e); });
}

}  // namespace marlovent::platform::sim
