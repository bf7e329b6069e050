#pragma once

// A CLIPBOARD owner of the tests, written straight on Xlib and sharing no
// code with the program: it offers recorded targets (or any given), with
// the types and bytes a real program gave, answers large data in INCR
// pieces, can be slow, and counts what it was asked and what it sent.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace marlovent::test_support {

struct OfferedTarget {
  std::string name;
  // The data and the type it is answered with; none: listed, but refused.
  std::optional<std::string> data;
  std::string type;  // empty: the target's own name
};

// A recorded copy under tests/fixtures/x11_copies/NAME: TARGETS lists the
// targets in the owner's order; each file holds one target's bytes, named
// after the target with '/', ';' and '=' as '_'. Targets without a file are
// listed and refused, as the recording program refused to render them.
inline std::vector<OfferedTarget> recorded_copy(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(MARLOVENT_SOURCE_DIR) / "tests/fixtures/x11_copies" / name;
  std::vector<OfferedTarget> out;
  std::ifstream list(folder / "TARGETS");
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line == "TARGETS" || line == "TIMESTAMP" || line == "MULTIPLE" || line == "SAVE_TARGETS")
      continue;
    std::string file = line;
    for (char& c : file) {
      if (c == '/' || c == ';' || c == '=') c = '_';
    }
    OfferedTarget target{line, std::nullopt, ""};
    if (std::ifstream in(folder / file, std::ios::binary); in) {
      target.data = std::string(std::istreambuf_iterator<char>(in), {});
    }
    out.push_back(std::move(target));
  }
  return out;
}

class TestSelectionOwner {
 public:
  static constexpr std::size_t kPiece = 64 * 1024;

  explicit TestSelectionOwner(std::vector<OfferedTarget> targets, std::chrono::milliseconds delay = {})
      : targets_(std::move(targets)), delay_(delay) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    ignore_errors_of(display_);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    // A timestamp of the server, as ICCCM owners claim with.
    XChangeProperty(display_, window_, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(display_, window_, PropertyChangeMask, &event);
    XSetSelectionOwner(display_, clipboard_, window_, event.xproperty.time);
    owned_ = XGetSelectionOwner(display_, clipboard_) == window_;
    XFlush(display_);
    thread_ = std::thread([this] { run(); });
  }
  ~TestSelectionOwner() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_ != nullptr) {
      XCloseDisplay(display_);
      stop_ignoring(display_);
    }
  }
  TestSelectionOwner(const TestSelectionOwner&) = delete;
  TestSelectionOwner& operator=(const TestSelectionOwner&) = delete;

  bool owned() const { return owned_; }
  // How often a target was asked for (TARGETS included).
  int asked(const std::string& target) const {
    std::lock_guard lock(mutex_);
    const auto found = asked_.find(target);
    return found == asked_.end() ? 0 : found->second;
  }
  // Bytes of data written into requestors' properties, INCR pieces included.
  std::size_t bytes_sent() const { return sent_.load(); }
  // Rendering this target takes `delay`, beside the delay of every target.
  void delay_target(const std::string& target, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    target_delays_[target] = delay;
  }
  // As a program about to quit: asks the desktop's clipboard manager to
  // keep the copy (SAVE_TARGETS) and waits for its answer, serving its
  // reads meanwhile. True when it took the copy; false when it refused, or
  // did not answer within `patience`.
  bool ask_manager_to_keep(std::chrono::milliseconds patience) {
    save_answer_ = 0;
    save_asked_ = true;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (save_answer_ == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return save_answer_ == 1;
  }

 private:
  std::chrono::milliseconds target_delay(const std::string& target) const {
    std::lock_guard lock(mutex_);
    const auto found = target_delays_.find(target);
    return found == target_delays_.end() ? std::chrono::milliseconds{} : found->second;
  }

  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::string data;
    std::size_t offset = 0;
  };

  // A reader that gives up drops its window, and the pieces still on their
  // way fail: errors of this connection are expected, the others are not
  // ours to judge.
  struct IgnoredErrors {
    std::mutex guard;
    std::vector<Display*> displays;
    XErrorHandler chained = nullptr;
    bool installed = false;
  };
  static IgnoredErrors& ignored() {
    static IgnoredErrors errors;
    return errors;
  }
  static void ignore_errors_of(Display* display) {
    IgnoredErrors& errors = ignored();
    std::lock_guard lock(errors.guard);
    errors.displays.push_back(display);
    if (errors.installed) return;
    errors.installed = true;
    errors.chained = XSetErrorHandler(+[](Display* d, XErrorEvent* e) -> int {
      IgnoredErrors& all = ignored();
      {
        std::lock_guard inner(all.guard);
        if (std::find(all.displays.begin(), all.displays.end(), d) != all.displays.end()) return 0;
      }
      return all.chained != nullptr ? all.chained(d, e) : 0;
    });
  }
  static void stop_ignoring(Display* display) {
    IgnoredErrors& errors = ignored();
    std::lock_guard lock(errors.guard);
    std::erase(errors.displays, display);
  }

  void run() {
    const int fd = ConnectionNumber(display_);
    const Atom save_property = XInternAtom(display_, "MARLOVENT_TEST_SAVE", False);
    while (!stop_) {
      if (save_asked_.exchange(false)) {
        XConvertSelection(display_, XInternAtom(display_, "CLIPBOARD_MANAGER", False),
                          XInternAtom(display_, "SAVE_TARGETS", False), save_property, window_, CurrentTime);
        XFlush(display_);
      }
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == SelectionNotify && event.xselection.property == save_property) save_answer_ = 1;
        if (event.type == SelectionNotify && event.xselection.property == None) save_answer_ = 2;
        if (event.type == SelectionRequest) answer(event.xselectionrequest);
        if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) next_piece(event.xproperty);
      }
      pollfd ready{fd, POLLIN, 0};
      ::poll(&ready, 1, 20);
    }
  }

  void answer(const XSelectionRequestEvent& request) {
    char* raw = XGetAtomName(display_, request.target);
    const std::string name = raw != nullptr ? raw : "";
    if (raw != nullptr) XFree(raw);
    {
      std::lock_guard lock(mutex_);
      ++asked_[name];
    }
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    const Atom property = request.property == None ? request.target : request.property;
    if (name == "TARGETS") {
      std::vector<Atom> atoms{XInternAtom(display_, "TARGETS", False)};
      for (const auto& target : targets_) atoms.push_back(XInternAtom(display_, target.name.c_str(), False));
      XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
      reply.property = property;
    } else {
      for (const auto& target : targets_) {
        if (target.name != name || !target.data) continue;
        // A program busy rendering answers late, or (past the reader's
        // patience) too late.
        if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
        if (const auto slow = target_delay(name); slow.count() > 0) std::this_thread::sleep_for(slow);
        const Atom type = XInternAtom(display_, (target.type.empty() ? target.name : target.type).c_str(), False);
        if (target.data->size() > kPiece) {
          XSelectInput(display_, request.requestor, PropertyChangeMask);
          const long size = static_cast<long>(target.data->size());
          XChangeProperty(display_, request.requestor, property, XInternAtom(display_, "INCR", False), 32,
                          PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
          transfers_.push_back(Transfer{request.requestor, property, type, *target.data});
        } else {
          XChangeProperty(display_, request.requestor, property, type, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(target.data->data()),
                          static_cast<int>(target.data->size()));
          sent_ += target.data->size();
        }
        reply.property = property;
        break;
      }
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
  }

  void next_piece(const XPropertyEvent& deleted) {
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
      if (it->requestor != deleted.window || it->property != deleted.atom) continue;
      const std::size_t piece = std::min(kPiece, it->data.size() - it->offset);
      XChangeProperty(display_, it->requestor, it->property, it->type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(it->data.data() + it->offset), static_cast<int>(piece));
      sent_ += piece;
      it->offset += piece;
      if (piece == 0) transfers_.erase(it);
      XFlush(display_);
      return;
    }
  }

  std::vector<OfferedTarget> targets_;
  std::chrono::milliseconds delay_;
  std::map<std::string, std::chrono::milliseconds> target_delays_;
  Display* display_ = nullptr;
  Window window_ = None;
  Atom clipboard_ = None;
  bool owned_ = false;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<std::string, int> asked_;
  std::atomic<std::size_t> sent_{0};
  std::atomic<bool> save_asked_{false};
  // 0 no answer yet, 1 kept, 2 refused.
  std::atomic<int> save_answer_{0};
  std::vector<Transfer> transfers_;
  std::thread thread_;
};

}  // namespace marlovent::test_support
