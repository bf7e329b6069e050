/*
 * Checks the GNOME side of the platform layer: writing accelerators the shell's way, choosing the
 * one type a clipboard write is served as, installing the shell extension, and reading the session
 * from the environment. The install tests share a fixture that makes a small source folder, and
 * the copies they install are what the search for a serving copy then reads. The tests of the
 * environment change variables of the whole process, so they must not run beside threads that read
 * them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/gnome/gnome_backend.h"
#include "platform/gnome/gnome_clipboard.h"
#include "platform/gnome/gnome_extension.h"
#include "platform/gnome/gnome_shortcuts.h"

namespace {

using namespace marlovent::platform;
using namespace marlovent::platform::gnome;
namespace fs = std::filesystem;

// Modifiers come out in a fixed order whatever order they were typed in: Ctrl+Shift+Alt+V becomes
// <Control><Alt><Shift>v. Letters turn lower case, F4 keeps its capital, and PageDown takes the X
// key name Next. An empty result means the keys are refused.
TEST(GnomeShortcuts, AcceleratorsAsTheShellWritesThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"CommandOrControl+Alt+V", "<Control><Alt>v"},
      {"Ctrl+Shift+Alt+V", "<Control><Alt><Shift>v"},
      {"Super+Space", "<Super>space"},
      {"Alt+F4", "<Alt>F4"},
      {"Control+PageDown", "<Control>Next"},
      // A bare key would swallow typing everywhere; not an accelerator at all.
      {"V", ""},
      {"Shift+V", ""},
      {"Ctrl+Nonsense", ""},
  };
  for (const auto& [ours, shell] : cases) EXPECT_EQ(shell_accelerator(ours), shell) << ours;
}

TEST(GnomeClipboard, TheOneTypeAWriteIsServedAs) {
  // The text "hi" in UTF-16 with its terminating unit. The length is given because the second byte
  // is already zero.
  const std::string text("h\0i\0\0\0", 6);
  // PNG wins over text and text over HTML. The blocks sit in a map ordered by format, so the order
  // in which a case lists them has no influence.
  const std::pair<std::map<Fmt, std::string>, std::optional<std::string>> cases[] = {
      {{{Fmt::CF_UNICODETEXT, text}}, "text/plain;charset=utf-8"},
      // Rich text pastes as its text where most programs read it.
      {{{Fmt::CF_UNICODETEXT, text}, {Fmt::HTMLFormat, "Version:0.9\r\n"}}, "text/plain;charset=utf-8"},
      {{{Fmt::PNG, "\x89PNG"}, {Fmt::CF_UNICODETEXT, text}}, "image/png"},
      {{{Fmt::RichTextFormat, std::string("{\\rtf1}\0", 8)}}, "text/rtf"},
      {{}, std::nullopt},
  };
  for (const auto& [blocks, type] : cases) EXPECT_EQ(served_type(blocks), type);
}

// Gives each test a fresh source folder with the files of an extension, and a path to install into
// that does not exist yet, so the first install has to create it.
class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("marlovent-gnome-checks-" + std::to_string(::getpid()));
    // The source folder lies inside root_, so this creates root_ as well, and removing root_
    // afterwards takes everything with it.
    fs::create_directories(source_ / "schemas");
    std::ofstream(source_ / "metadata.json") << "{\"uuid\": \"marlovent@marlovent.org\"}";
    std::ofstream(source_ / "extension.js") << "function init() {}";
    std::ofstream(source_ / "schemas" / "gschemas.compiled") << "compiled";
  }
  void TearDown() override { fs::remove_all(root_); }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Set in SetUp, while the two paths below are initialised earlier, when the fixture is
  // constructed, and so spell out the same folder themselves. All three must agree, or TearDown
  // leaves files behind.
  fs::path root_;
  fs::path source_ = fs::temp_directory_path() / ("marlovent-gnome-checks-" + std::to_string(::getpid())) / "src";
  fs::path extensions_ = fs::temp_directory_path() / ("marlovent-gnome-checks-" + std::to_string(::getpid())) / "ext";
};

TEST_F(Install, CopiesTheFolderWithTheProgramItServes) {
  auto first = install_extension(source_, extensions_, "/opt/marlovent/marlovent");
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, InstallOutcome::Installed);
  // The folder carries the uuid from metadata.json, as GNOME Shell requires of an extension.
  const fs::path target = extensions_ / "marlovent@marlovent.org";
  EXPECT_EQ(read(target / "extension.js"), "function init() {}");
  EXPECT_EQ(read(target / "schemas" / "gschemas.compiled"), "compiled");
  EXPECT_EQ(read(target / "program"), "/opt/marlovent/marlovent\n");
  EXPECT_FALSE(fs::exists(extensions_ / "marlovent@marlovent.org.new"));

  // The same copy again writes nothing; a new build or another executable
  // replaces it whole.
  EXPECT_EQ(install_extension(source_, extensions_, "/opt/marlovent/marlovent").value(),
            InstallOutcome::AlreadyInstalled);
  // Planted to tell a replacement from an overlay: copying the new files over the old folder would
  // leave this one in place.
  std::ofstream(target / "left-over.js") << "old";
  std::ofstream(source_ / "extension.js") << "function init() { return 2; }";
  EXPECT_EQ(install_extension(source_, extensions_, "/opt/marlovent/marlovent").value(), InstallOutcome::Installed);
  EXPECT_EQ(read(target / "extension.js"), "function init() { return 2; }");
  EXPECT_FALSE(fs::exists(target / "left-over.js"));
  // The source files are the same as in the installed copy here, so the different program path
  // alone must cause a new install.
  EXPECT_EQ(install_extension(source_, extensions_, "/usr/bin/marlovent").value(), InstallOutcome::Installed);
  EXPECT_EQ(read(target / "program"), "/usr/bin/marlovent\n");
}

TEST_F(Install, WithoutTheFilesNothingIsInstalled) {
  EXPECT_FALSE(install_extension(root_ / "missing", extensions_, "/usr/bin/marlovent").has_value());
  EXPECT_FALSE(fs::exists(extensions_ / "marlovent@marlovent.org"));
}

TEST_F(Install, ThePackagesCopyServesTheInstalledProgramOnly) {
  // A folder without the extension, one whose copy serves a build, then the package's.
  const fs::path none = root_ / "local", build = root_ / "home", package = root_ / "usr";
  ASSERT_TRUE(install_extension(source_, build, "/work/build/marlovent").has_value());
  ASSERT_TRUE(install_extension(source_, package, "/usr/bin/marlovent").has_value());
  // An empty path means that no copy serves the program. Both copies come from the same source and
  // differ only in the program they name.
  const std::pair<const char*, fs::path> cases[] = {
      {"/usr/bin/marlovent", package / "marlovent@marlovent.org"},
      {"/work/build/marlovent", build / "marlovent@marlovent.org"},
      // The program file's line, not a prefix of it.
      {"/usr/bin/marlo", {}},
      {"/usr/bin/marlovent2", {}},
  };
  for (const auto& [program, serving] : cases) {
    // The package's copy is found although it is listed last: a copy for another program is passed
    // over and does not end the search.
    EXPECT_EQ(system_extension_serving({none, build, package}, program), serving) << program;
  }
}

TEST(GnomeExtensionDirs, FromTheDataDirsAbsoluteOnly) {
  const char* saved = std::getenv("XDG_DATA_DIRS");
  // Copied before the first setenv, which may invalidate the pointer from getenv. After that,
  // saved is only compared with null.
  const std::string before = saved != nullptr ? saved : "";
  // An empty value stands for the two standard folders. The relative entry is dropped, and the
  // slash at the end of the last one makes no difference to the result.
  const std::pair<const char*, std::vector<fs::path>> cases[] = {
      {"", {"/usr/local/share/gnome-shell/extensions", "/usr/share/gnome-shell/extensions"}},
      {"/opt/share:relative:/usr/share/", {"/opt/share/gnome-shell/extensions", "/usr/share/gnome-shell/extensions"}},
  };
  for (const auto& [value, dirs] : cases) {
    ::setenv("XDG_DATA_DIRS", value, 1);
    EXPECT_EQ(system_extensions_dirs(), dirs) << value;
  }
  // A variable that was not set is removed again, since an empty one would not be the same state.
  if (saved != nullptr) {
    ::setenv("XDG_DATA_DIRS", before.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_DIRS");
  }
}

TEST(GnomeSession, NamedByTheDesktopList) {
  // The value is a list separated by colons, and one entry has to be exactly GNOME.
  // GNOME-Classic:GNOME passes through its second entry, while GNOME-Flashback has no such entry.
  const std::pair<const char*, bool> cases[] = {
      {"GNOME", true}, {"ubuntu:GNOME", true},     {"GNOME-Classic:GNOME", true},
      {"KDE", false},  {"GNOME-Flashback", false}, {"", false},
  };
  for (const auto& [value, gnome] : cases) {
    ::setenv("XDG_CURRENT_DESKTOP", value, 1);
    EXPECT_EQ(gnome_session(), gnome) << value;
  }
  ::unsetenv("XDG_CURRENT_DESKTOP");
  EXPECT_FALSE(gnome_session());
}

}  // namespace
