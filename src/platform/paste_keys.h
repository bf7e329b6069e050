#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace marlovent::platform {

// The keys a window takes a paste with. Most applications paste with
// Ctrl+V; Linux terminals read Ctrl+V as the control character 0x16 and
// paste with Shift+Insert instead, some of them (xterm, urxvt) from the
// primary selection rather than the clipboard. Emacs scrolls on Ctrl+V and
// yanks the clipboard on Shift+Insert (C-y is rebound by modal editing
// packages, Shift+Insert is not).
enum class PasteKeys : std::uint8_t { CtrlV, ShiftInsert, ShiftInsertFromClipboard };

// By the window's X class hint (WM_CLASS: instance and class name), case
// ignored: the common terminals paste with Shift+Insert from the primary
// selection, Emacs with Shift+Insert from the clipboard, everything else
// with Ctrl+V.
PasteKeys paste_keys_for_class(std::string_view instance, std::string_view class_name);

// What tells a window's program apart, most telling first: a terminal
// started with a class or application id of its own ("xterm -class
// Notes", "foot -a notes") is still that terminal's executable.
struct WindowProgram {
  // The file name of the window's process image ("foot"); empty when the
  // desktop names no process.
  std::string executable;
  // Its desktop entry files it among the terminal emulators.
  bool terminal_entry = false;
  // The X class hint's two names, or the Wayland application id twice.
  std::string instance;
  std::string class_name;
};

// The program a Wayland application id stands for, lower-cased: the id
// itself ("firefox-esr", "foot") or its last part ("org.gnome.gedit").
std::string program_of_app_id(std::string_view app_id);

// By the executable, then the desktop entry, then the names.
PasteKeys paste_keys_for_program(const WindowProgram& program);

// The file name of /proc/PID/exe; empty when unknown (0, gone, not ours to
// read).
std::string executable_name_of(std::uint32_t pid);

}  // namespace marlovent::platform
