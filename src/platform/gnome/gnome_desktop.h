#pragma once

// The window list, the pointer and the screens of the gnome backend, as our
// Shell extension tells them, and the paste keys it types for us through
// the shell's virtual keyboard. Each question asks the shell afresh.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/gnome/gnome_shell_bus.h"
#include "platform/input.h"

namespace marlovent::platform::gnome {

class GnomeDesktop final : public Desktop {
 public:
  explicit GnomeDesktop(GnomeShellBus& bus);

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

  // Waits until another program's window has the focus (ours let it go),
  // for at most `limit`.
  bool wait_for_focused_window(std::chrono::milliseconds limit);

  struct Window {
    Wnd id;
    std::string app_id;
    std::string title;
    std::uint32_t pid = 0;
    bool minimized = false;
    bool above = false;
    Rect frame;
  };

 private:
  struct Listing {
    std::vector<Window> windows;
    Wnd focused;
  };
  std::optional<Listing> list();
  std::optional<Window> find(Wnd w);
  std::vector<Monitor> monitors();

  GnomeShellBus& bus_;
  std::mutex mutex_;
  // The last window of another program that had the focus: it stays the
  // one in front while one of ours has it.
  Wnd foreground_;
};

class GnomeInput final : public Input {
 public:
  GnomeInput(GnomeShellBus& bus, GnomeDesktop& desktop) : bus_(bus), desktop_(desktop) {}
  std::size_t send(std::span<const InputEvent> events) override;

 private:
  GnomeShellBus& bus_;
  GnomeDesktop& desktop_;
};

}  // namespace marlovent::platform::gnome
