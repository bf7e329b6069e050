// Installing a verified update on Linux: a signed Debian package from a
// release feed over HTTPS on 127.0.0.1 reaches `pkexec apt-get install`
// only after its signature verified, as a 0600 file in a folder of ours;
// each reason the system cannot install answers its own message, and
// nothing is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "ai/https_server.h"
#include "platform/posix/posix_processes.h"
#include "setup/package_install.h"
#include "setup/release_updater.h"
#include "setup/update_commands.h"
#include "support/call_recorder.h"
#include "support/process.h"
#include "update_feed.h"

namespace marlovent::shell {
namespace {

using testing::MinisignKeys;
using testing::read_text;
using testing::write_text;

// What the privileged step saw while it ran.
struct Seen {
  std::vector<std::string> argv;
  std::string bytes;
  mode_t file_mode = 0;
  mode_t folder_mode = 0;
  uid_t folder_owner = 0;
  std::string package_name;
};

// A real Debian package of the next version, as small as dpkg-deb makes one.
std::string build_package(const std::filesystem::path& dir) {
  const auto root = dir / "root";
  write_text(root / "DEBIAN" / "control",
             "Package: marlovent\nVersion: 0.2.0\nArchitecture: all\nMaintainer: t <t@example.com>\n"
             "Description: test\n test\n");
  write_text(root / "usr" / "share" / "doc" / "marlovent" / "note", "0.2.0\n");
  const auto built = test_support::run_process(
      {"/usr/bin/dpkg-deb", "--root-owner-group", "-b", root.string(), (dir / "marlovent.deb").string()});
  EXPECT_EQ(built.exit_code, 0) << built.err;
  return read_text(dir / "marlovent.deb");
}

class PackageInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running());
    package = build_package(work.path());
    server.put("marlovent_0.2.0_amd64.deb", package);
    write_text(work.path() / "signed.deb", package);
    const std::string signature = keys.sign(work.path() / "signed.deb");
    core::Json manifest = core::Json::object();
    manifest["version"] = "0.2.0";
    manifest["installers"]["linux-x86_64"] = {{"url", server.url("/files/marlovent_0.2.0_amd64.deb")},
                                              {"signature", signature}};
    write_text(work.path() / "latest.json", manifest.dump());
    server.put("latest.json", manifest.dump());
    server.put("latest.json.minisig", keys.sign(work.path() / "latest.json"));

    installer.executable = "/usr/bin/marlovent";
    installer.from_package = [](const std::filesystem::path& program) { return program == "/usr/bin/marlovent"; };
    installer.pkexec = "/bin/true";  // present and executable; the seam stands in for what it runs
    installer.apt_get = "/bin/true";
    installer.temp_parent = temp.path();
    installer.run = [this](const std::vector<std::string>& argv) -> std::optional<int> {
      Seen s;
      s.argv = argv;
      const std::filesystem::path file = argv.back();
      s.bytes = read_text(file);
      struct stat info {};
      if (::stat(file.c_str(), &info) == 0) s.file_mode = info.st_mode & 07777;
      if (::stat(file.parent_path().c_str(), &info) == 0) {
        s.folder_mode = info.st_mode & 07777;
        s.folder_owner = info.st_uid;
      }
      s.package_name = test_support::run_process({"/usr/bin/dpkg-deb", "-f", file.string(), "Package"}).out;
      seen.push_back(s);
      return exit_code;
    };
  }

  ReleaseUpdaterConfig config() {
    ReleaseUpdaterConfig c;
    c.endpoint = server.url("/files/latest.json");
    c.public_key = keys.public_key_file();
    c.current_version = "0.1.0";
    c.installer_key = "linux-x86_64";
    c.fetch.ca_file = server.settings().ca_file;
    c.installer_ready = [this] { return package_install_ready(installer); };
    c.run_installer = [this](std::string_view bytes, const platform::UpdateDesc&) {
      return install_package(installer, bytes);
    };
    c.on_installed = [this] { ++ended; };
    return c;
  }

  struct Install {
    core::Expected<UpdateInstallResult, std::string> result;
    std::vector<std::string> events;
  };

  Install install() {
    ReleaseUpdater updater(config());
    auto app = std::make_shared<test_support::RecordingApp>();
    InstallGate gate;
    host::Channel channel(1, app->channels());
    Install out{download_and_install_update(updater, gate, channel), {}};
    for (const auto& [id, message] : app->channel_messages()) {
      const std::string event = message["event"];
      if (out.events.empty() || out.events.back() != event) out.events.push_back(event);
    }
    return out;
  }

  bool temp_is_empty() const { return std::filesystem::is_empty(temp.path()); }

  test_support::TempDir work;
  test_support::TempDir temp;
  ai::testing::HttpsServer server;
  MinisignKeys keys;
  std::string package;
  PackageInstallerConfig installer;
  int exit_code = 0;
  int ended = 0;
  std::vector<Seen> seen;
};

TEST_F(PackageInstallTest, TheVerifiedPackageReachesPkexecAptGetAsAPrivateFileAndTheProgramEnds) {
  const Install done = install();
  ASSERT_TRUE(done.result.has_value()) << done.result.error();
  EXPECT_EQ(to_json_value(*done.result).dump(), R"({"installed":true,"requiresRestart":true})");
  EXPECT_EQ(done.events, (std::vector<std::string>{"Started", "Progress", "Finished"}));
  ASSERT_EQ(seen.size(), 1u);
  const Seen& s = seen.front();
  ASSERT_EQ(s.argv.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(s.argv.begin(), s.argv.end() - 1),
            (std::vector<std::string>{"/bin/true", "/bin/true", "install", "-y"}));
  EXPECT_TRUE(s.argv.back().ends_with(".deb")) << "apt-get takes a local package by its .deb name";
  EXPECT_TRUE(s.argv.back().starts_with(temp.path().string() + "/marlovent-update-"));
  EXPECT_EQ(s.bytes, package) << "exactly the verified bytes";
  EXPECT_EQ(s.package_name, "marlovent\n");
  EXPECT_EQ(s.file_mode, 0600u);
  EXPECT_EQ(s.folder_mode, 0700u);
  EXPECT_EQ(s.folder_owner, ::geteuid());
  EXPECT_EQ(ended, 1) << "the process ends once the package tools installed it";
  EXPECT_TRUE(temp_is_empty()) << "the file and its folder go after the install";
}

TEST_F(PackageInstallTest, AsRootAptGetRunsWithoutPkexec) {
  installer.as_root = true;
  installer.pkexec = "/nonexistent/pkexec";
  ASSERT_TRUE(install().result.has_value());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.front().argv.front(), "/bin/true");
  EXPECT_EQ(seen.front().argv.size(), 4u);
}

// Each reason answers its own message; nothing is installed, the program
// keeps running, and no file is left.
TEST_F(PackageInstallTest, EveryRefusalSaysWhyAndLeavesNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string_view reason;
    bool downloads;
  };
  const std::vector<Case> cases{
      {"a build folder", [this] { installer.executable = "/work/build/marlovent"; },
       "インストールされたパッケージから実行されていない", false},
      {"no executable path", [this] { installer.executable.reset(); },
       "インストールされたパッケージから実行されていない", false},
      {"no pkexec", [this] { installer.pkexec = "/nonexistent/pkexec"; }, "pkexec（polkit）がない", false},
      {"authentication refused", [this] { exit_code = 126; }, "管理者の認証が拒否された", true},
      {"no authentication agent", [this] { exit_code = 127; }, "管理者の認証が拒否された", true},
      {"pkexec cannot start",
       [this] { installer.run = [](const auto&) -> std::optional<int> { return std::nullopt; }; },
       "pkexec（polkit）がない", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    seen.clear();
    c.arrange();
    const Install done = install();
    ASSERT_FALSE(done.result.has_value());
    EXPECT_TRUE(done.result.error().starts_with("更新をインストールできませんでした: ")) << done.result.error();
    EXPECT_NE(done.result.error().find(c.reason), std::string::npos) << done.result.error();
    EXPECT_EQ(done.events.empty(), !c.downloads) << "a system that cannot install downloads nothing";
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(temp_is_empty());
    exit_code = 0;
  }
}

TEST_F(PackageInstallTest, AFailedAptGetAnswersTheFixedMessage) {
  exit_code = 100;
  const Install done = install();
  EXPECT_EQ(done.result.error(), "更新をインストールできませんでした");
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(PackageInstallTest, AFileTamperedOnTheFeedNeverReachesThePrivilegedStep) {
  std::string tampered = package;
  tampered[tampered.size() / 2] ^= 0x01;
  server.put("marlovent_0.2.0_amd64.deb", tampered);
  const Install done = install();
  EXPECT_EQ(done.result.error(), "更新をインストールできませんでした");
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(temp_is_empty());
}

// This test program is not the package's: the shipped updater refuses from
// here, before any download, naming the reason.
TEST_F(PackageInstallTest, TheShippedUpdaterRefusesFromABuildFolder) {
  platform::posix::PosixProcesses processes;
  ReleaseUpdaterConfig shipped = shipped_updater_config(processes);
  shipped.endpoint = server.url("/files/latest.json");
  shipped.public_key = keys.public_key_file();
  shipped.current_version = "0.1.0";
  shipped.fetch.ca_file = server.settings().ca_file;
  ReleaseUpdater updater(shipped);
  auto app = std::make_shared<test_support::RecordingApp>();
  InstallGate gate;
  const auto done = download_and_install_update(updater, gate, host::Channel(1, app->channels()));
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), update_install_failure_text(platform::UpdateError::NotFromPackage));
  EXPECT_TRUE(app->channel_messages().empty());
}

// The privileged step for real: only as root inside a throwaway root file
// system, where tests/system/package_root_check.sh names the next package.
TEST(PackageInstallAsRoot, TheVerifiedPackageReplacesTheInstalledOne) {
  const char* next = std::getenv("MARLOVENT_NEXT_PACKAGE");
  if (next == nullptr || ::geteuid() != 0) {
    GTEST_SKIP() << "runs as root in a throwaway root file system (tests/system/package_system_test.sh)";
  }
  platform::posix::PosixProcesses processes;
  PackageInstallerConfig config = system_package_installer(processes);
  ASSERT_TRUE(config.as_root);
  // This program stands beside the installed one, which the package lists.
  config.executable = "/usr/bin/marlovent";
  ASSERT_TRUE(package_install_ready(config));
  const auto done = install_package(config, read_text(next));
  ASSERT_TRUE(done) << "error " << static_cast<int>(done.error());
}

}  // namespace
}  // namespace marlovent::shell
