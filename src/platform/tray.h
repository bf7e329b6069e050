#pragma once

#include <cstdint>
#include "core/expected.h"
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace marlovent::platform {

struct TrayMenuItem {
  std::string id{};
  std::string label{};
  bool enabled = true;
  friend bool operator==(const TrayMenuItem&, const TrayMenuItem&) = default;
};

struct TraySpec {
  std::string id{};
  std::string tooltip{};
  // PNG bytes of the icon; none leaves the desktop's default.
  std::optional<std::string> icon_png{};
  std::vector<TrayMenuItem> items{};
  bool menu_on_left_click = false;
  friend bool operator==(const TraySpec&, const TraySpec&) = default;
};

struct TrayIconEvent {
  enum class Kind : std::uint8_t { Click, DoubleClick, Enter, Move, Leave };
  enum class Button : std::uint8_t { Left, Right, Middle };
  enum class State : std::uint8_t { Up, Down };

  Kind kind = Kind::Click;
  Button button = Button::Left;
  State state = State::Up;
  Point position{};
  friend bool operator==(const TrayIconEvent&, const TrayIconEvent&) = default;
};

// The notification-area icon, created once for the life of the process.
// Both handlers run on the main thread; on_menu gets the chosen item's id.
class Tray {
 public:
  Tray() = default;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;
  virtual ~Tray() = default;

  virtual core::Expected<void, std::string> create(const TraySpec& spec,
                                                  std::function<void(std::string_view)> on_menu,
                                                  std::function<void(const TrayIconEvent&)> on_icon) = 0;
  // Replaces the icon's tooltip. Any thread; it may take effect a moment
  // later, on the main thread. Without an icon, nothing changes (and no
  // error: the caller gives the text again once the icon exists).
  virtual core::Expected<void, std::string> set_tooltip(std::string_view tooltip) = 0;
  // Whether the desktop can show the icon at all. false where nothing can
  // (no D-Bus session and no tray of the X kind): the icon is then no way
  // back to a hidden window. Before create(): whether it could.
  virtual bool shown() = 0;
};

}  // namespace marlovent::platform
