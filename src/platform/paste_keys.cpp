#include "platform/paste_keys.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace marlovent::platform {
namespace {

// Class or instance names as the terminals set them; "st" names its class
// after its terminfo entry ("st-256color"), wezterm after its application
// id ("org.wezfurlong.wezterm"), gnome-terminal's instance is its server.
constexpr std::array<std::string_view, 16> kTerminals = {
    "xterm",     "urxvt",   "gnome-terminal", "konsole", "xfce4-terminal", "alacritty",
    "kitty",     "tilix",   "terminator",     "wezterm", "foot",           "st",
    "sakura",    "lxterminal", "mate-terminal", "qterminal",
};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The name itself, or the name followed by a variant suffix ("-256color",
// "-server") or preceded by a reverse-domain prefix ("org.….wezterm").
bool names_terminal(std::string_view name, std::string_view terminal) {
  if (equal_ignoring_case(name, terminal)) return true;
  if (name.size() > terminal.size() + 1) {
    if (name[terminal.size()] == '-' && equal_ignoring_case(name.substr(0, terminal.size()), terminal)) return true;
    const std::size_t dot = name.size() - terminal.size() - 1;
    if (name[dot] == '.' && equal_ignoring_case(name.substr(dot + 1), terminal)) return true;
  }
  return false;
}

bool is_terminal(std::string_view name) {
  return !name.empty() &&
         std::any_of(kTerminals.begin(), kTerminals.end(), [&](std::string_view t) { return names_terminal(name, t); });
}

}  // namespace

PasteKeys paste_keys_for_class(std::string_view instance, std::string_view class_name) {
  return is_terminal(instance) || is_terminal(class_name) ? PasteKeys::ShiftInsert : PasteKeys::CtrlV;
}

}  // namespace marlovent::platform
