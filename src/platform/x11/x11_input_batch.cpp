/*
 * Brackets a batch with a root window property, set by the constructor and deleted by the
 * destructor, so the mark must outlive the batch's last key request.
 */
#include "platform/x11/x11_input_batch.h"

#include <X11/Xatom.h>

namespace marlovent::platform::x11 {

InputBatchMark::InputBatchMark(Display* display) : display_(display) {
  property_ = XInternAtom(display_, kInputBatchProperty, False);
  // Xlib takes format 32 data as an array of long, also where long has 64 bits.
  const long one = 1;
  XChangeProperty(display_, DefaultRootWindow(display_), property_, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&one), 1);
}

InputBatchMark::~InputBatchMark() { XDeleteProperty(display_, DefaultRootWindow(display_), property_); }

}  // namespace marlovent::platform::x11
