// A hostile CLIPBOARD owner of the tests: it answers every read with a new
// text and takes the selection again right after, so each read of a
// clipboard manager is followed by another copy. Windowless, as a buggy
// background program is. It runs until it is killed; on standard output it
// prints "owned" once it owns the selection and "served N" per text read.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

namespace {

Time server_time(Display* display, Window window) {
  XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  XWindowEvent(display, window, PropertyChangeMask, &event);
  return event.xproperty.time;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string prefix = argc > 1 ? argv[1] : "flood";
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom targets = XInternAtom(display, "TARGETS", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  XSetSelectionOwner(display, clipboard, window, server_time(display, window));
  if (XGetSelectionOwner(display, clipboard) != window) return 1;
  std::printf("owned\n");
  std::fflush(stdout);
  unsigned long copies = 0;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != SelectionRequest) continue;
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    const Atom property = request.property == None ? request.target : request.property;
    bool data = false;
    if (request.target == targets) {
      const Atom offered[] = {targets, utf8};
      XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 2);
      reply.property = property;
    } else if (request.target == utf8) {
      const std::string text = prefix + " " + std::to_string(++copies);
      XChangeProperty(display, request.requestor, property, utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
      reply.property = property;
      data = true;
      std::printf("served %lu\n", copies);
      std::fflush(stdout);
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    // Read once, copied anew: the next reader finds another text.
    if (data) XSetSelectionOwner(display, clipboard, window, server_time(display, window));
    XFlush(display);
  }
}
