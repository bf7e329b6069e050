/*
 * Finds the process behind an X window by asking the server's X-Resource extension first and the
 * window's _NET_WM_PID property second. Both public pid lookups end in pid_of, and describe_holder
 * runs the same lookup over the desktop's top-level windows until one matches the holder's pid.
 * Windows belong to other programs and can vanish between two calls, so the window queries run
 * under an ErrorTrap, with an XSync that brings late errors in before the trap ends.
 */
#include "platform/x11/x11_owner.h"

#include <vector>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include "platform/x11/x11_display.h"

namespace marlovent::platform::x11 {

namespace {

bool query_client_ids(Display* display) {
  int event_base = 0;
  int error_base = 0;
  if (!XResQueryExtension(display, &event_base, &error_base)) return false;
  int major = 0;
  int minor = 0;
  if (!XResQueryVersion(display, &major, &minor)) return false;
  // Client ids came with version 1.2 of the extension: 1.1 fails this test, 1.2 and 2.0 pass.
  return major > 1 || (major == 1 && minor >= 2);
}

// The server's extension does not change while it runs.
bool has_client_ids(Display* display) {
  // The display of the first call decides for the whole process; later calls cost no round trip.
  static const bool present = query_client_ids(display);
  return present;
}

std::uint32_t resource_pid(Display* display, Window window) {
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  ErrorTrap trap(display);
  const Status status = XResQueryClientIds(display, 1, &spec, &count, &values);
  XSync(display, False);
  std::uint32_t pid = 0;
  if (status == Success && trap.error_code() == 0 && values != nullptr) {
    for (long i = 0; i < count; ++i) {
      // The reply may carry ids of other types, which hold no pid.
      if (XResGetClientIdType(&values[i]) != XRES_CLIENT_ID_PID) continue;
      const pid_t found = XResGetClientPid(&values[i]);
      if (found > 0) pid = static_cast<std::uint32_t>(found);
    }
  }
  if (values != nullptr) XResClientIdsDestroy(count, values);
  return pid;
}

std::vector<unsigned long> longs_of(Display* display, Window window, Atom property, Atom type) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  ErrorTrap trap(display);
  const int status = XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual_type, &actual_format,
                                        &count, &after, &data);
  // Xlib hands format-32 items as an array of longs, 8 bytes each on 64-bit Linux, so the data is
  // read as unsigned long and not as 32-bit integers.
  if (status == Success && data != nullptr && actual_type == type && actual_format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    out.assign(values, values + count);
  }
  if (data != nullptr) XFree(data);
  XSync(display, False);
  // A window that vanished gives an empty list, which wm_pid turns into 0 just as it does for a
  // missing property.
  if (trap.error_code() != 0) out.clear();
  return out;
}

std::uint32_t wm_pid(Display* display, Window window) {
  const auto pid = longs_of(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL);
  return pid.empty() ? 0 : static_cast<std::uint32_t>(pid[0]);
}

// The desktop's top-level windows: the window manager's list, or without
// one the mapped children of the root.
std::vector<Window> top_level_windows(Display* display) {
  const Window root = DefaultRootWindow(display);
  std::vector<Window> out;
  for (const unsigned long w : longs_of(display, root, XInternAtom(display, "_NET_CLIENT_LIST", False), XA_WINDOW)) {
    out.push_back(static_cast<Window>(w));
  }
  if (!out.empty()) return out;
  Window root_back = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  ErrorTrap trap(display);
  if (XQueryTree(display, root, &root_back, &parent, &children, &count) != 0 && children != nullptr) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      // A child destroyed since XQueryTree fails this call and is skipped; unmapped and input-only
      // windows show nothing on the desktop.
      if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
          attributes.c_class == InputOutput) {
        out.push_back(children[i]);
      }
    }
  }
  if (children != nullptr) XFree(children);
  XSync(display, False);
  return out;
}

std::optional<std::string> class_of(Display* display, Window window) {
  XClassHint hint{};
  ErrorTrap trap(display);
  std::optional<std::string> out;
  if (XGetClassHint(display, window, &hint) != 0) {
    if (hint.res_class != nullptr && *hint.res_class != '\0') out = std::string(hint.res_class);
  }
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  XSync(display, False);
  return out;
}

std::uint32_t pid_of(Display* display, Window window, bool client_ids) {
  if (window == None) return 0;
  if (client_ids) {
    if (const std::uint32_t pid = resource_pid(display, window)) return pid;
  }
  // A remote client, or a server without client ids: what the window says.
  return wm_pid(display, window);
}

}  // namespace

std::uint32_t client_pid_of(Display* display, Window window) {
  return pid_of(display, window, has_client_ids(display));
}

std::uint32_t selection_holder_pid(Display* display, Atom selection) {
  return pid_of(display, XGetSelectionOwner(display, selection), has_client_ids(display));
}

void describe_holder(Display* display, SelectionHolder& holder) {
  if (holder.pid == 0) return;
  const bool client_ids = has_client_ids(display);
  // Assumed until a window with this pid turns up. With pid 0 the method has returned before this,
  // leaving the fields as they were.
  holder.windowless = true;
  for (const Window window : top_level_windows(display)) {
    if (pid_of(display, window, client_ids) != holder.pid) continue;
    holder.windowless = false;
    holder.window_class = class_of(display, window);
    return;
  }
}

}  // namespace marlovent::platform::x11
