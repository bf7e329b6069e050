// The Linux sign-in entry, written into a temporary XDG_CONFIG_HOME.
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/xdg/xdg_autostart.h"
#include "setup/autostart.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace marlovent::platform::xdg {
namespace {

// Opened as binary, so the checks see the bytes as written. A file that cannot be opened gives an
// empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The search includes the line feed before the key, so Exec= counts only at the start of a line.
// In "[A]\nExec=x\n" start is 3 and end is 10, so one character is taken from position 9: "x".
// Without a closing line feed, substr stops at the end of the text.
std::string exec_line_of(const std::string& entry) {
  const auto start = entry.find("\nExec=");
  if (start == std::string::npos) return {};
  const auto end = entry.find('\n', start + 1);
  return entry.substr(start + 6, end - start - 6);
}

// Points XDG_CONFIG_HOME at a temporary folder for as long as the object lives. Tests create it
// before asking for the autostart folder, so the user's own settings stay untouched.
class ConfigHome {
 public:
  ConfigHome() {
    // Copied into a string because the pointer from getenv may not outlive the setenv below. An
    // empty optional records that the variable was not set at all, which the destructor restores
    // by unsetting it.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
    ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  }
  // The body runs before the members are destroyed, so the variable is put back while dir_ still
  // exists.
  ~ConfigHome() {
    if (saved_) {
      ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  test_support::TempDir dir_;
  std::optional<std::string> saved_;
};

TEST(XdgAutostart, FindsItsFolderFromTheEnvironment) {
  ConfigHome home;
  EXPECT_EQ(default_autostart_dir(), home.path() / "autostart");
  ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);  // not absolute: ignored
  const char* user_home = std::getenv("HOME");
  // The fallback is built from HOME, so without a usable HOME there is nothing to compare with.
  if (user_home != nullptr && *user_home != '\0') {
    EXPECT_EQ(default_autostart_dir(), std::filesystem::path(user_home) / ".config" / "autostart");
  }
}

TEST(XdgAutostart, WritesAPrivateEntryAndRemovesIt) {
  ConfigHome home;
  XdgAutostart autostart(*default_autostart_dir());
  ASSERT_TRUE(shell::set_autostart_registry(autostart, "/usr/bin/marlovent", true));
  const auto entry = read_file(autostart.entry_path());
  EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n")) << entry;
  EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
  // In the file both arguments are quoted, whereas command_line() gives back --autostart without
  // quotes.
  EXPECT_EQ(exec_line_of(entry), "\"/usr/bin/marlovent\" \"--autostart\"");
  struct stat info {};
  ASSERT_EQ(::stat(autostart.entry_path().c_str(), &info), 0);
  // The mask keeps the permission bits alone; the entry may be read and written by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Nothing but the entry is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path() / "autostart"),
                          std::filesystem::directory_iterator()),
            1);

  // Setting a second path replaces the entry, and switching it off below needs no path.
  ASSERT_TRUE(shell::set_autostart_registry(autostart, "/opt/new/marlovent", true));
  EXPECT_EQ(exec_line_of(read_file(autostart.entry_path())), "\"/opt/new/marlovent\" \"--autostart\"");

  ASSERT_TRUE(shell::set_autostart_registry(autostart, "", false));
  EXPECT_FALSE(std::filesystem::exists(autostart.entry_path()));
  EXPECT_TRUE(shell::set_autostart_registry(autostart, "", false));  // already gone: still a success
}

TEST(XdgAutostart, ExecQuotingMatchesTheIndependentValues) {
  ConfigHome home;
  XdgAutostart autostart(home.path() / "autostart");
  const auto rows = test_support::load_json_fixture("desktop_exec_lines.json");
  ASSERT_FALSE(rows.empty());
  // The rows share one entry file, so each also overwrites what the row before it left.
  for (const auto& row : rows) {
    const std::string path = row["path"].get<std::string>();
    ASSERT_TRUE(shell::set_autostart_registry(autostart, path, true)) << path;
    const auto entry = read_file(autostart.entry_path());
    EXPECT_EQ(exec_line_of(entry), row["exec"].get<std::string>()) << path;
    // Whatever the path, the entry keeps its seven lines.
    EXPECT_EQ(std::count(entry.begin(), entry.end(), '\n'), 7) << path;
    // and reads back as the command line it was written from.
    EXPECT_EQ(autostart.command_line(), "\"" + path + "\" --autostart") << path;
  }
}

// An entry written by another program, or by hand, reads by the Desktop
// Entry rules; one no command line of ours can stand for reads as none.
TEST(XdgAutostart, ReadsTheExecLineOfAnEntryItDidNotWrite) {
  ConfigHome home;
  XdgAutostart autostart(home.path() / "autostart");
  EXPECT_EQ(autostart.command_line(), std::nullopt) << "no entry";
  // Accepted lines come back in one form: the path quoted, single spaces, %% turned into %. In the
  // third row the file holds two backslashes before the dollar sign; the string rules reduce them
  // to one, and the quoting rules then drop that one. Field codes such as %U, an unclosed quote,
  // an argument with a space, and an Exec in another group give none.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"[Desktop Entry]\nExec=/opt/old/marlovent --autostart\n", "\"/opt/old/marlovent\" --autostart"},
      {"[Desktop Entry]\nName=M\nExec=/opt/old/marlovent  --autostart\n", "\"/opt/old/marlovent\" --autostart"},
      {"[Desktop Entry]\nExec=\"/a \\\\$b/marlovent\" --autostart\n", "\"/a $b/marlovent\" --autostart"},
      {"[Desktop Entry]\nExec=\"/x/100%%/marlovent\"\n", "\"/x/100%/marlovent\""},
      {"[Desktop Entry]\nExec=/usr/bin/marlovent %U\n", std::nullopt},
      {"[Desktop Entry]\nExec=\"/usr/bin/marlovent --autostart\n", std::nullopt},
      {"[Desktop Entry]\nExec=/usr/bin/marlovent \"two words\"\n", std::nullopt},
      {"[Desktop Action x]\nExec=/bin/other\n[Desktop Entry]\nName=M\n", std::nullopt},
      {"[Desktop Entry]\nName=M\n", std::nullopt},
  };
  for (const auto& [entry, expected] : cases) {
    std::filesystem::create_directories(home.path() / "autostart");
    // The temporary stream is closed at the end of the statement, so the entry is on disk before
    // command_line() reads it.
    std::ofstream(autostart.entry_path(), std::ios::binary | std::ios::trunc) << entry;
    EXPECT_EQ(autostart.command_line(), expected) << entry;
  }
}

TEST(XdgAutostart, ControlCharactersCannotAddLines) {
  ConfigHome home;
  XdgAutostart autostart(home.path() / "autostart");
  // A line feed in the path would start a second Exec line if it were written out. Such paths are
  // refused as a whole, not stripped of the character.
  const std::vector<std::string> paths = {"/tmp/x\nExec=/bin/evil", "/tmp/x\rTerminal=true", "/tmp/\x01x"};
  for (const std::string& path : paths) {
    auto set = shell::set_autostart_registry(autostart, path, true);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().kind, AutostartRegistryError::Kind::InvalidCommandLine);
  }
  // The refusal comes before anything is written, so no entry is left behind.
  EXPECT_FALSE(std::filesystem::exists(autostart.entry_path()));
  // Here the command line goes straight to set, which itself refuses a quote that is never closed.
  EXPECT_FALSE(autostart.set(std::string("\"unbalanced --autostart")));
}

TEST(XdgAutostart, AFolderThatCannotBeMadeIsARegistryError) {
  ConfigHome home;
  { std::ofstream(home.path() / "blocker") << "x"; }
  // blocker is a regular file, so no folder can be created beneath it. The command line is well
  // formed, which leaves the folder as the cause of the error.
  XdgAutostart autostart(home.path() / "blocker" / "autostart");
  auto set = autostart.set(std::string("\"/usr/bin/marlovent\" --autostart"));
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().kind, AutostartRegistryError::Kind::Registry);
  EXPECT_NE(set.error().code, 0);
}

}  // namespace
}  // namespace marlovent::platform::xdg
