/*
 * Reads the test switch from the environment and brackets a batch of injected input with a
 * root-window property, set on construction and deleted on destruction.
 */
#include "platform/x11/x11_test_input.h"

#include <X11/Xatom.h>

#include <cstdlib>

namespace marlovent::platform::x11 {

std::optional<std::string> physical_test_device() {
  const char* name = std::getenv(kPhysicalTestDeviceVariable);
  if (name == nullptr || *name == '\0') return std::nullopt;
  return std::string(name);
}

InputBatchMark::InputBatchMark(Display* display, bool on) : display_(display) {
  if (!on) return;
  property_ = XInternAtom(display_, kInputBatchProperty, False);
  // Xlib takes format 32 data as longs, even where a long has 64 bits.
  const long one = 1;
  XChangeProperty(display_, DefaultRootWindow(display_), property_, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&one), 1);
}

InputBatchMark::~InputBatchMark() {
  if (property_ != 0) XDeleteProperty(display_, DefaultRootWindow(display_), property_);
}

}  // namespace marlovent::platform::x11
