// Which key a window takes a paste with, by its X class hint.
#include <gtest/gtest.h>

#include "platform/paste_keys.h"

namespace marlovent::platform {
namespace {

TEST(PasteKeys, TerminalsAndEmacsPasteWithShiftInsertAndEverythingElseWithCtrlV) {
  struct Case {
    const char* instance;
    const char* class_name;
    PasteKeys expected;
  };
  // As the programs set WM_CLASS.
  const Case cases[] = {
      {"xterm", "XTerm", PasteKeys::ShiftInsert},
      {"urxvt", "URxvt", PasteKeys::ShiftInsert},
      {"gnome-terminal-server", "Gnome-terminal", PasteKeys::ShiftInsert},
      {"konsole", "konsole", PasteKeys::ShiftInsert},
      {"xfce4-terminal", "Xfce4-terminal", PasteKeys::ShiftInsert},
      {"Alacritty", "Alacritty", PasteKeys::ShiftInsert},
      {"kitty", "kitty", PasteKeys::ShiftInsert},
      {"tilix", "Tilix", PasteKeys::ShiftInsert},
      {"terminator", "Terminator", PasteKeys::ShiftInsert},
      {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", PasteKeys::ShiftInsert},
      {"foot", "foot", PasteKeys::ShiftInsert},
      {"st-256color", "st-256color", PasteKeys::ShiftInsert},
      {"sakura", "Sakura", PasteKeys::ShiftInsert},
      {"lxterminal", "Lxterminal", PasteKeys::ShiftInsert},
      {"mate-terminal", "Mate-terminal", PasteKeys::ShiftInsert},
      {"qterminal", "qterminal", PasteKeys::ShiftInsert},
      // Only one of the two names needs to say it.
      {"", "XTerm", PasteKeys::ShiftInsert},
      {"xterm", "", PasteKeys::ShiftInsert},
      // Emacs, GTK, Lucid and plain X builds alike, scrolls on Ctrl+V.
      {"emacs", "Emacs", PasteKeys::ShiftInsertFromClipboard},
      {"", "Emacs", PasteKeys::ShiftInsertFromClipboard},
      {"emacs-gtk", "Emacs", PasteKeys::ShiftInsertFromClipboard},
      {"gedit", "Gedit", PasteKeys::CtrlV},
      {"Navigator", "firefox-esr", PasteKeys::CtrlV},
      {"marlovent-paste-text-window", "Marlovent-paste-text-window", PasteKeys::CtrlV},
      {"", "", PasteKeys::CtrlV},
      // Names that merely contain a terminal's name are not terminals.
      {"steam", "Steam", PasteKeys::CtrlV},
      {"firstclass", "Firstclass", PasteKeys::CtrlV},
      {"xtermcontrol", "Xtermcontrol", PasteKeys::CtrlV},
      {"kittyboard", "Kittyboard", PasteKeys::CtrlV},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paste_keys_for_class(c.instance, c.class_name), c.expected) << c.instance << " / " << c.class_name;
  }
}

}  // namespace
}  // namespace marlovent::platform
