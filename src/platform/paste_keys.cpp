#include "platform/paste_keys.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>

#include <unistd.h>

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

std::optional<PasteKeys> keys_of_name(std::string_view name) {
  if (names_one_of(name, kTerminals)) return PasteKeys::ShiftInsert;
  if (names_one_of(name, kShiftInsertEditors)) return PasteKeys::ShiftInsertFromClipboard;
  return std::nullopt;
}

}  // namespace

std::string program_of_app_id(std::string_view app_id) {
  const auto dot = app_id.rfind('.');
  std::string out(dot == std::string_view::npos ? app_id : app_id.substr(dot + 1));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

PasteKeys paste_keys_for_program(const WindowProgram& program) {
  if (const auto keys = keys_of_name(program.executable)) return *keys;
  if (program.terminal_entry) return PasteKeys::ShiftInsert;
  return paste_keys_for_class(program.instance, program.class_name);
}

std::string executable_name_of(std::uint32_t pid) {
  if (pid == 0) return {};
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return {};
  target.resize(static_cast<std::size_t>(n));
  // The kernel marks an image replaced since the start; it is still the
  // program that runs.
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  const auto slash = target.rfind('/');
  return slash == std::string::npos ? target : target.substr(slash + 1);
}

PasteKeys paste_keys_for_class(std::string_view instance, std::string_view class_name) {
  if (names_one_of(instance, kTerminals) || names_one_of(class_name, kTerminals)) return PasteKeys::ShiftInsert;
  if (names_one_of(instance, kShiftInsertEditors) || names_one_of(class_name, kShiftInsertEditors)) {
    return PasteKeys::ShiftInsertFromClipboard;
  }
  return PasteKeys::CtrlV;
}

}  // namespace marlovent::platform
