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

// Programs of their own that scroll or quote on Ctrl+V. The GTK, Lucid
// and no-toolkit builds of Emacs all name their class "Emacs".
constexpr std::array<std::string_view, 1> kShiftInsertEditors = {"emacs"};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The name itself, or the name followed by a variant suffix ("-256color",
// "-server") or preceded by a reverse-domain prefix ("org.….wezterm").
bool names_program(std::string_view name, std::string_view program) {
  if (equal_ignoring_case(name, program)) return true;
  if (name.size() > program.size() + 1) {
    if (name[program.size()] == '-' && equal_ignoring_case(name.substr(0, program.size()), program)) return true;
    const std::size_t dot = name.size() - program.size() - 1;
    if (name[dot] == '.' && equal_ignoring_case(name.substr(dot + 1), program)) return true;
  }
  return false;
}

template <std::size_t N>
bool names_one_of(std::string_view name, const std::array<std::string_view, N>& programs) {
  return !name.empty() &&
         std::any_of(programs.begin(), programs.end(), [&](std::string_view p) { return names_program(name, p); });
}

}  // namespace

PasteKeys paste_keys_for_class(std::string_view instance, std::string_view class_name) {
  if (names_one_of(instance, kTerminals) || names_one_of(class_name, kTerminals)) return PasteKeys::ShiftInsert;
  if (names_one_of(instance, kShiftInsertEditors) || names_one_of(class_name, kShiftInsertEditors)) {
    return PasteKeys::ShiftInsertFromClipboard;
  }
  return PasteKeys::CtrlV;
}

}  // namespace marlovent::platform
