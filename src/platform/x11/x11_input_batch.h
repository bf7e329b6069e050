#pragma once

// What counts as our own typing on X11. Every key that reaches the X server
// through the XTEST extension looks alike: ours, xdotool's, and a person's
// on a remote desktop or a virtual framebuffer (x11vnc, many VNC and RDP
// servers, Xvfb sessions driven from outside) whose keyboard exists only
// as XTEST. Skipping every XTEST key would leave those people without text
// expansion, so the rule is narrower: a key is ours when it comes from an
// XTEST device while one of our batches is in flight. Each batch is
// bracketed by a property on the root window; the server handles requests
// of one connection in order, so the hooks (which watch the property) see
// the bracket's two notifications and the batch's keys in the order our
// connection sent them. A person's key from a real keyboard is a person's
// even inside a bracket; a key another program injects in the very same
// few milliseconds counts as ours.

#include <X11/Xlib.h>

namespace marlovent::platform::x11 {

inline constexpr const char* kInputBatchProperty = "_MARLOVENT_INPUT_BATCH";

// Marks one batch of ours while it lives.
class InputBatchMark {
 public:
  explicit InputBatchMark(Display* display);
  ~InputBatchMark();
  InputBatchMark(const InputBatchMark&) = delete;
  InputBatchMark& operator=(const InputBatchMark&) = delete;

 private:
  Display* display_;
  Atom property_ = 0;
};

}  // namespace marlovent::platform::x11
