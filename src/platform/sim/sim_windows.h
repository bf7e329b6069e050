#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "platform/hooks.h"
#include "platform/sim/text_field.h"

namespace marlovent::platform::sim {

struct SimWindowSpec {
  std::uint32_t pid = 0;
  std::string class_name{};
  std::string title{};
  Rect rect{};
  bool visible = true;
  bool iconic = false;
  bool topmost = false;
  // None: a top-level window.
  Wnd parent{};
  // Its class cannot be read (class_name answers nullopt), as when the
  // window belongs to a process we may not query.
  bool class_unreadable = false;
  // The keys it pastes with (a terminal on a Linux desktop: Shift+Insert).
  PasteKeys paste_keys = PasteKeys::CtrlV;
};

// What another program received when it was told to paste.
struct PasteRecord {
  Wnd target{};
  // nullopt: it could not open the clipboard.
  std::optional<std::map<Fmt, std::string>> clipboard{};
};

// Windows of every application on an in-memory desktop. Activation goes
// through knobs so that the force-foreground code can be tested: a refusal,
// and a delay in virtual time before a granted switch lands.
class SimWindows final : public Desktop {
 public:
  explicit SimWindows(core::Clock& clock);

  Wnd foreground() override;
  Wnd root(Wnd w) override;
  bool exists(Wnd w) override;
  bool visible(Wnd w) override;
  bool iconic(Wnd w) override;
  bool topmost(Wnd w) override;
  std::optional<std::string> class_name(Wnd w) override;
  PasteKeys paste_keys(Wnd w) override;
  std::optional<std::string> title(Wnd w) override;
  std::optional<Rect> rect(Wnd w) override;
  std::uint32_t pid_of(Wnd w) override;
  std::optional<Wnd> focused_control(Wnd top) override;
  bool focus_control(Wnd top, Wnd control) override;
  std::vector<Wnd> descendants(Wnd w) override;
  bool set_foreground(Wnd w) override;
  void restore_raise_switch(Wnd w) override;
  bool composing(Wnd w) override;
  std::optional<Monitor> monitor_at(Point p) override;
  std::optional<Monitor> primary() override;
  std::optional<PointF> cursor() override;
  bool key_down(Vk key) override;

  // A new top-level window opens on top of its band without activating;
  // none when the parent does not exist.
  Wnd add_window(const SimWindowSpec& spec);
  // Closes the window with everything below it.
  void close_window(Wnd w);
  void set_visible(Wnd w, bool on);
  void set_iconic(Wnd w, bool on);
  void set_topmost(Wnd w, bool on);
  void set_title(Wnd w, std::string title);
  void set_rect(Wnd w, Rect rect);
  void set_composing(Wnd w, bool on);
  // The user activates a window: immediate, no knob applies.
  void activate(Wnd w);
  void refuse_foreground(bool refused);
  // A granted set_foreground lands only after this much virtual time.
  void set_foreground_delay_ms(std::int64_t ms);
  void set_monitors(std::vector<Monitor> monitors);
  void set_cursor(std::optional<PointF> cursor);
  void set_key(Vk key, bool down);
  Mods held_mods();
  // Top-level windows, topmost first.
  std::vector<Wnd> z_order();
  std::size_t set_foreground_calls();
  std::size_t restore_raise_switch_calls();

  // The text of a window's field, as UTF-8; the caret goes to the end.
  void set_text(Wnd w, std::string_view utf8);
  std::string text(Wnd w);
  // The caret in UTF-16 units.
  std::size_t caret(Wnd w);
  std::vector<PasteRecord> pastes();

  // Keyboard input lands in the foreground window's focused control, or in
  // the window itself when no control has focus.
  Wnd input_target();
  void edit_input_target(const std::function<void(TextField&)>& edit);
  // Records the paste and inserts its CF_UNICODETEXT, if any.
  void paste_into_input_target(std::optional<std::map<Fmt, std::string>> clipboard);

  // Told about foreground and focus changes, outside the lock.
  void set_observer(std::function<void(const WinEvent&)> observer);

 private:
  struct Window {
    SimWindowSpec spec;
    std::vector<Wnd> children;
    Wnd focused_child;
    bool composing = false;
    TextField field;
  };
  struct PendingSwitch {
    Wnd target;
    std::int64_t due_ns = 0;
  };
  using Events = std::vector<WinEvent>;

  Window* find_locked(Wnd w);
  Wnd root_locked(Wnd w);
  void settle_locked(Events& events);
  void make_foreground_locked(Wnd top, Events& events);
  void raise_locked(Wnd top);
  void collect_locked(Wnd w, std::vector<Wnd>& out);
  Wnd input_target_locked();
  void notify(const Events& events);

  core::Clock& clock_;
  std::mutex mutex_;
  std::unordered_map<Wnd, Window> windows_;
  std::vector<Wnd> z_order_;
  Wnd foreground_;
  std::optional<PendingSwitch> pending_;
  bool refuse_foreground_ = false;
  std::int64_t foreground_delay_ms_ = 0;
  std::vector<Monitor> monitors_;
  std::optional<PointF> cursor_;
  std::set<std::uint16_t> keys_;
  std::vector<PasteRecord> pastes_;
  std::size_t set_foreground_calls_ = 0;
  std::size_t restore_raise_switch_calls_ = 0;
  std::uint64_t next_id_ = 0x10000;
  std::function<void(const WinEvent&)> observer_;
};

}  // namespace marlovent::platform::sim
