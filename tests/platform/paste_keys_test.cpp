// Which key a window takes a paste with, by its X class hint.
#include <gtest/gtest.h>

#include "platform/paste_keys.h"

#include <unistd.h>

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

TEST(PasteKeys, TheExecutableThenTheDesktopEntryThenTheNamesTellTheProgram) {
  struct Case {
    const char* executable;
    bool terminal_entry;
    const char* instance;
    const char* class_name;
    PasteKeys expected;
  };
  const Case cases[] = {
      // Terminals started with a name of their own: `foot -a notes`,
      // `xterm -class Notes`.
      {"foot", false, "notes", "notes", PasteKeys::ShiftInsert},
      {"xterm", false, "xterm", "Notes", PasteKeys::ShiftInsert},
      {"emacs-gtk", false, "notes", "Notes", PasteKeys::ShiftInsertFromClipboard},
      // A terminal the list does not know, filed as one by its entry.
      {"cool-retro-term", true, "notes", "notes", PasteKeys::ShiftInsert},
      // An executable that names no terminal leaves it to the names.
      {"python3", false, "xterm", "XTerm", PasteKeys::ShiftInsert},
      {"mousepad", false, "mousepad", "Mousepad", PasteKeys::CtrlV},
      // No process known: the names alone.
      {"", false, "foot", "foot", PasteKeys::ShiftInsert},
      {"", false, "notes", "notes", PasteKeys::CtrlV},
  };
  for (const Case& c : cases) {
    WindowProgram program;
    program.executable = c.executable;
    program.terminal_entry = c.terminal_entry;
    program.instance = c.instance;
    program.class_name = c.class_name;
    EXPECT_EQ(paste_keys_for_program(program), c.expected) << c.executable << " / " << c.class_name;
  }
}

TEST(PasteKeys, AnApplicationIdNamesItsProgram) {
  const std::pair<const char*, const char*> cases[] = {
      {"firefox-esr", "firefox-esr"},
      {"foot", "foot"},
      {"org.gnome.gedit", "gedit"},
      {"org.codeberg.dnkl.foot", "foot"},
      {"Mousepad", "mousepad"},
      {"", ""},
      {"org.", ""},
  };
  for (const auto& [app_id, program] : cases) EXPECT_EQ(program_of_app_id(app_id), program) << app_id;
}

TEST(PasteKeys, TheExecutableOfAProcessIsItsImagesFileName) {
  EXPECT_EQ(executable_name_of(static_cast<std::uint32_t>(::getpid())), "marlovent_tests");
  EXPECT_EQ(executable_name_of(0), "");
}

}  // namespace
}  // namespace marlovent::platform
