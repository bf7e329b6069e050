#pragma once

// A switch for the system tests only. Their keys come from xdotool, whose
// events are XTest's like every injected key, so a hook would ignore them.
// The variable MARLOVENT_TEST_X11_PHYSICAL_DEVICE names an input device
// ("Virtual core XTEST keyboard") whose keys then count as typed by a
// person. Our own batches still go through that same device; with the
// switch on, each batch is bracketed by a property on the root window, and
// the hooks (which watch that property) count what arrives between the two
// notifications as injected. The server handles an XTest request when it
// reads it, so the property changes and the key events reach a hook in the
// order our connection sent them. Unset, nothing of this happens.

#include <optional>
#include <string>

#include <X11/Xlib.h>

namespace marlovent::platform::x11 {

inline constexpr const char* kPhysicalTestDeviceVariable = "MARLOVENT_TEST_X11_PHYSICAL_DEVICE";
inline constexpr const char* kInputBatchProperty = "_MARLOVENT_INPUT_BATCH";

// The device the variable names; none when it is unset or empty.
std::optional<std::string> physical_test_device();

// Marks one batch of ours while it lives, when `on`.
class InputBatchMark {
 public:
  InputBatchMark(Display* display, bool on);
  ~InputBatchMark();
  InputBatchMark(const InputBatchMark&) = delete;
  InputBatchMark& operator=(const InputBatchMark&) = delete;

 private:
  Display* display_;
  Atom property_ = 0;
};

}  // namespace marlovent::platform::x11
