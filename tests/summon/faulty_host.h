/*
 * Two wrappers work together here: FaultyHost stands in front of a WebDesktop, and window() wraps
 * what it finds there in a FaultyWindow. The wrappers read one shared set of operation names owned
 * by the host, so a change to the set also reaches windows a test already holds. A call that is
 * made to fail stops in the wrapper and leaves the inner window untouched. Work for after the
 * first paint is either run at once or queued, depending on a flag.
 */
#pragma once

// A host whose windows fail chosen operations: the web host's records
// underneath, every call forwarded except the named ones, which fail with
// "injected failure". For the failure paths of the window code. It can also
// hold the work meant for after the first paint, as a host whose first show
// is under way does, until the test lets it run.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hosts/web/web_desktop.h"

namespace marlovent::summon::testing {

// Tests can compare an error with this constant to tell an injected failure from a real one.
inline constexpr const char* kInjected = "injected failure";

// Shares ownership of the inner window, so a wrapper keeps it alive for as long as it is held.
class FaultyWindow final : public host::Window {
 public:
  FaultyWindow(std::shared_ptr<host::Window> inner, const std::set<std::string>& failing)
      : inner_(std::move(inner)), failing_(failing) {}

  std::string label() const override { return inner_->label(); }
// Writes one override for each operation that returns a Status. The name is also turned into the
// text looked up in the set, so a test must spell it exactly like the method, as in "set_size".
// Parameters and arguments come in their own parentheses because they may contain commas:
// set_topmost passes (bool top, bool show) and (top, show).
#define MARLOVENT_FORWARD(name, params, args)                                              \
  host::Status name params override {                                                      \
    if (failing_.contains(#name)) return std::unexpected(std::string(kInjected));           \
    return inner_->name args;                                                               \
  }
  MARLOVENT_FORWARD(show, (), ())
  MARLOVENT_FORWARD(show_no_activate, (), ())
  MARLOVENT_FORWARD(hide, (), ())
  MARLOVENT_FORWARD(set_focus, (), ())
  MARLOVENT_FORWARD(unminimize, (), ())
  MARLOVENT_FORWARD(maximize, (), ())
  MARLOVENT_FORWARD(close, (), ())
  MARLOVENT_FORWARD(set_size, (const host::Extent& e), (e))
  MARLOVENT_FORWARD(set_position, (const host::Position& p), (p))
  MARLOVENT_FORWARD(set_always_on_top, (bool on), (on))
  MARLOVENT_FORWARD(set_focusable, (bool on), (on))
  MARLOVENT_FORWARD(set_skip_taskbar, (bool on), (on))
  MARLOVENT_FORWARD(set_ignore_cursor_events, (bool on), (on))
  MARLOVENT_FORWARD(set_no_activate, (bool on), (on))
  MARLOVENT_FORWARD(set_click_through, (bool on), (on))
  MARLOVENT_FORWARD(set_topmost, (bool top, bool show), (top, show))
  MARLOVENT_FORWARD(start_dragging, (), ())
  MARLOVENT_FORWARD(start_resize_dragging, (host::ResizeDirection d), (d))
#undef MARLOVENT_FORWARD
  host::Result<platform::Point> outer_position() override { return inner_->outer_position(); }
  // These position and size queries do not consult the set; putting "inner_position" into it
  // changes nothing.
  host::Result<platform::Point> inner_position() override { return inner_->inner_position(); }
  host::Result<platform::Size> outer_size() override { return inner_->outer_size(); }
  host::Result<platform::Size> inner_size() override { return inner_->inner_size(); }
  host::Result<double> scale_factor() override { return inner_->scale_factor(); }
  // The one query here that can be made to fail. It is written out because it returns a bool
  // result, while the macro produces Status methods.
  host::Result<bool> is_visible() override {
    if (failing_.contains("is_visible")) return std::unexpected(std::string(kInjected));
    return inner_->is_visible();
  }
  host::Result<bool> is_maximized() override { return inner_->is_maximized(); }
  host::Result<bool> is_focused() override { return inner_->is_focused(); }
  host::Result<std::optional<platform::Monitor>> current_monitor() override { return inner_->current_monitor(); }
  platform::Wnd native() override { return inner_->native(); }

 private:
  std::shared_ptr<host::Window> inner_;
  // A reference to the host's set and not a copy, so names added later take effect at once. The
  // host must therefore outlive its wrappers.
  const std::set<std::string>& failing_;
};

class FaultyHost final : public host::Host {
 public:
  // The registry goes to the base class, while the inner desktop is merely borrowed.
  FaultyHost(std::shared_ptr<core::StateRegistry> registry, host::web::WebDesktop& inner)
      : Host(std::move(registry)), inner_(inner) {}

  // Operations of every window that fail from now on.
  std::set<std::string> failing;
  // While true, after_first_paint keeps its tasks in `held`.
  bool hold_first_paint = false;
  // Held in order of arrival. Setting the flag back to false does not run them; the test has to
  // call them itself.
  std::vector<std::function<void()>> held;
  // Empty until an exit is asked for, then the latest code.
  std::optional<int> exit_requested;

  std::string_view name() const override { return "faulty"; }
  // An unknown label must stay a null pointer, since a wrapper around nothing would look like a
  // real window. Each lookup makes a new wrapper, so two pointers for one label differ.
  std::shared_ptr<host::Window> window(std::string_view label) override {
    auto inner = inner_.window(label);
    if (!inner) return nullptr;
    return std::make_shared<FaultyWindow>(std::move(inner), failing);
  }
  std::vector<std::string> labels() override { return inner_.labels(); }
  // Returns the inner host's own window without a wrapper; looking it up through window() gives
  // the wrapped form.
  host::Result<std::shared_ptr<host::Window>> create_window(const host::WindowOptions& o) override {
    return inner_.create_window(o);
  }
  std::optional<platform::Monitor> primary_monitor() override { return inner_.primary_monitor(); }
  std::optional<platform::Monitor> monitor_from_point(platform::PointF p) override {
    return inner_.monitor_from_point(p);
  }
  std::optional<platform::PointF> cursor_position() override { return inner_.cursor_position(); }
  host::Result<std::optional<std::string>> save_dialog(std::string_view l, const host::SaveDialogOptions& o) override {
    return inner_.save_dialog(l, o);
  }
  host::Result<std::optional<std::string>> open_dialog(std::string_view l, const host::OpenDialogOptions& o) override {
    return inner_.open_dialog(l, o);
  }
  platform::Tray& tray() override { return inner_.tray(); }
  int run() override { return inner_.run(); }
  // The code is noted before the call is passed on, so it is already there if the inner host
  // reacts at once.
  void request_exit(int code) override {
    exit_requested = code;
    inner_.request_exit(code);
  }
  bool run_on_main(std::function<void()> task) override { return inner_.run_on_main(std::move(task)); }
  bool on_main_thread() const override { return inner_.on_main_thread(); }
  // When nothing is held, the task runs inside this call and has finished before it returns.
  void after_first_paint(std::function<void()> task) override {
    if (hold_first_paint) held.push_back(std::move(task));
    else task();
  }
  bool deliver(std::string_view label, const core::Json& message) override { return inner_.deliver(label, message); }

 private:
  // Not owned: the desktop has to live longer than this host.
  host::web::WebDesktop& inner_;
};

}  // namespace marlovent::summon::testing
