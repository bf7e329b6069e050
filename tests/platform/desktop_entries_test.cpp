// The program names of XDG desktop entries: what one entry says, and the
// entry a process and its window class find among folders of them, the
// real ones of this machine included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/xdg/desktop_entries.h"
#include "support/temp_dir.h"

namespace marlovent::platform::xdg {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, since a stream does not create them, and replaces a file that
// is already there.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Each text is parsed on its own, without files or an index, and the whole entry is compared, so a
// stray program or a wrong terminal flag fails a case as surely as a wrong name.
TEST(DesktopEntries, AnEntryNamesItsProgramInTheLocale) {
  struct Case {
    const char* what;
    const char* text;
    const char* locale;
    // The values are the name, the programs, the window class and, where given, the terminal flag.
    // It is nullopt where the text yields no entry: a link, a hidden entry, or one without a name.
    std::optional<DesktopEntry> expected;
  };
  // For ja_JP.UTF-8 the encoding is ignored: Name[ja_JP] wins, then Name[ja], then the plain Name.
  // With sr_RS.UTF-8@latin, Name[sr@latin] wins over Name[sr]. TryExec and Exec that lead to the
  // same file name give one program, not two. In the env case the command itself, the assignment
  // and -u with its argument are all skipped, which leaves tool.
  const Case cases[] = {
      {"the country's name before the language's",
       "[Desktop Entry]\nType=Application\nName=Writer\nName[ja]=ライター\nName[ja_JP]=ワープロ\n"
       "Exec=libreoffice --writer %U\nStartupWMClass=libreoffice-writer\n",
       "ja_JP.UTF-8", DesktopEntry{"ワープロ", {"libreoffice"}, "libreoffice-writer"}},
      {"the language's for another country",
       "[Desktop Entry]\nType=Application\nName=Writer\nName[ja]=ライター\nExec=libreoffice --writer\n", "ja_JP.UTF-8",
       DesktopEntry{"ライター", {"libreoffice"}, ""}},
      {"the plain name in the C locale",
       "[Desktop Entry]\nType=Application\nName=Writer\nName[ja]=ライター\nExec=libreoffice\n", "C",
       DesktopEntry{"Writer", {"libreoffice"}, ""}},
      {"a modifier's name only with the modifier",
       "[Desktop Entry]\nType=Application\nName=Editor\nName[sr@latin]=Uređivač\nName[sr]=Уређивач\nExec=ed\n",
       "sr_RS.UTF-8@latin", DesktopEntry{"Uređivač", {"ed"}, ""}},
      {"Exec's program by its file name, TryExec's too, a quoted path with a space",
       "[Desktop Entry]\nType=Application\nName=GIMP\nTryExec=/usr/bin/gimp-2.10\n"
       "Exec=\"/opt/image tools/gimp-2.10\" %U\n",
       "C", DesktopEntry{"GIMP", {"gimp-2.10"}, ""}},
      {"env and its settings are not the program",
       "[Desktop Entry]\nType=Application\nName=Tool\nExec=env GDK_BACKEND=x11 -u FOO tool --x\n", "C",
       DesktopEntry{"Tool", {"tool"}, ""}},
      {"a shell running a script names no program",
       "[Desktop Entry]\nType=Application\nName=Mail\nExec=bash -c \"exec client\" bash %u\n", "C",
       DesktopEntry{"Mail", {}, ""}},
      {"the actions' names and programs are not the entry's",
       "[Desktop Entry]\nType=Application\nName=Mousepad\nExec=mousepad %U\nActions=prefs;\n\n"
       "[Desktop Action prefs]\nName=Mousepad Preferences\nExec=mousepad-settings\n",
       "C", DesktopEntry{"Mousepad", {"mousepad"}, ""}},
      {"escapes and spaces around the equals sign",
       "# comment\n[Desktop Entry]\nType = Application\nName = Two\\sWords\nExec = two\n", "C",
       DesktopEntry{"Two Words", {"two"}, ""}},
      {"a link is no application", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.com\n", "C",
       std::nullopt},
      {"a hidden entry is deleted", "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\nExec=gone\n", "C",
       std::nullopt},
      {"no name, no entry", "[Desktop Entry]\nType=Application\nExec=nameless\n", "C", std::nullopt},
      {"a terminal emulator by its categories",
       "[Desktop Entry]\nType=Application\nName=Term\nExec=term\nCategories=System; TerminalEmulator;\n", "C",
       DesktopEntry{"Term", {"term"}, "", true}},
      {"a category that merely contains the word",
       "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool\nCategories=NotATerminalEmulator;\n", "C",
       DesktopEntry{"Tool", {"tool"}, ""}},
      {"another group first", "[Other]\nName=X\n[Desktop Entry]\nType=Application\nName=Late\nExec=late\n", "C",
       DesktopEntry{"Late", {"late"}, ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_desktop_entry(c.text, c.locale), c.expected) << c.what;
  }
}

// Builds two folders of entries in which several could answer for the same process, then checks
// which one wins. A window class that matches decides first; the process name is the fallback.
TEST(DesktopEntries, TheWindowClassFindsAnEntryBeforeTheProcessAndTheUsersFolderComesFirst) {
  test_support::TempDir dir;
  const fs::path user = dir / "user", system = dir / "system";
  // LibreOffice's process is soffice.bin, its windows say which program.
  write(system / "libreoffice-writer.desktop",
        "[Desktop Entry]\nType=Application\nName=LibreOffice Writer\nExec=libreoffice --writer\n"
        "StartupWMClass=libreoffice-writer\n");
  // Its program is emacs, so a process called emacs-gtk does not match by name and is found
  // through the window class.
  write(system / "emacs.desktop",
        "[Desktop Entry]\nType=Application\nName=Emacs (GUI)\nExec=/usr/bin/emacs %F\nStartupWMClass=Emacs\n");
  // Shown nowhere: it names its program by the class only.
  write(system / "emacs-mail.desktop",
        "[Desktop Entry]\nType=Application\nName=Emacs (Mail)\nNoDisplay=true\nExec=emacs -f message-mailto %u\n");
  write(system / "gimp.desktop", "[Desktop Entry]\nType=Application\nName=GIMP\nExec=gimp-2.10 %U\n");
  // The user's own entry of the same id replaces the system's.
  write(user / "gimp.desktop", "[Desktop Entry]\nType=Application\nName=My GIMP\nExec=gimp-2.10 %U\n");
  // This file name sorts before mousepad.desktop and both entries run mousepad, so taking the
  // first match in name order would give the settings dialog's name.
  write(system / "a-mousepad-settings.desktop",
        "[Desktop Entry]\nType=Application\nName=Text Editor Settings\nExec=mousepad --preferences\n");
  write(system / "mousepad.desktop", "[Desktop Entry]\nType=Application\nName=Mousepad\nExec=mousepad %U\n");
  // Lies one folder further down, so the lookup of okular works only if subfolders are searched
  // too.
  write(system / "kde" / "okular.desktop", "[Desktop Entry]\nType=Application\nName=Okular\nExec=okular %U\n");
  // The order of the folders is their precedence, user before system. The one in the middle is
  // never created and must not keep the later one from being read.
  DesktopEntryIndex index({user, dir / "missing", system}, "C");

  struct Case {
    const char* process;
    const char* window_class;
    // nullopt means that no entry answers, which is different from an entry with an empty name.
    std::optional<std::string> expected;
  };
  // The class is compared without regard to case: LibreOffice-Writer finds libreoffice-writer.
  // Without a class, soffice.bin finds nothing, because no entry runs a program of that name. Two
  // empty strings must also find nothing, although several entries have no StartupWMClass and so
  // an empty class of their own.
  const Case cases[] = {
      {"soffice.bin", "libreoffice-writer", "LibreOffice Writer"},
      {"soffice.bin", "LibreOffice-Writer", "LibreOffice Writer"},
      {"emacs-gtk", "Emacs", "Emacs (GUI)"},
      {"gimp-2.10", "Gimp-2.10", "My GIMP"},
      {"okular", "okular", "Okular"},
      // Not its mail handler's, which is not shown.
      {"emacs", "", "Emacs (GUI)"},
      {"soffice.bin", "", std::nullopt},
      // The program's own entry, not its settings dialog's.
      {"mousepad", "", "Mousepad"},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index.app_name(c.process, c.window_class), c.expected) << c.process << " / " << c.window_class;
  }

  // An entry installed while the program runs is found.
  write(user / "foot.desktop", "[Desktop Entry]\nType=Application\nName=Foot\nExec=foot\n");
  // Moves the folder's modification time clearly past the one it had during the lookups above, so
  // that the change can be seen even where file times are coarse and the test is quick. This has
  // to follow the write, because adding a file sets the folder's time itself.
  fs::last_write_time(user, fs::file_time_type::clock::now() + std::chrono::seconds(5));
  EXPECT_EQ(index.app_name("foot", "foot"), "Foot");
}

// The entries Debian's packages install on this machine.
TEST(DesktopEntries, TheInstalledEntriesOfMousepadAndXtermNameThem) {
  const fs::path applications = "/usr/share/applications";
  // Both files are needed, as the lookups below ask for both programs. GTEST_SKIP returns from the
  // test, so nothing after it runs on a machine without them.
  if (!fs::exists(applications / "org.xfce.mousepad.desktop") || !fs::exists(applications / "debian-xterm.desktop")) {
    GTEST_SKIP() << "mousepad's and xterm's desktop entries are not installed";
  }
  // Reads the real folder in a Japanese locale, where a translated name taken from the wrong group
  // would show up.
  DesktopEntryIndex japanese({applications}, "ja_JP.UTF-8");
  EXPECT_EQ(japanese.app_name("mousepad", "Mousepad"), "Mousepad");
  EXPECT_EQ(japanese.app_name("xterm", "XTerm"), "XTerm");
  // Not "Mousepad 設定", the name of its preferences action.
  EXPECT_EQ(japanese.app_name("mousepad", ""), "Mousepad");
}

}  // namespace
}  // namespace marlovent::platform::xdg
