// The updater against a release feed served on 127.0.0.1, signed with keys
// of the minisign program: what downloads, what the page is told, and that
// nothing unverified ever reaches the installer.
#include <gtest/gtest.h>

#include <numeric>

#include "platform/posix/posix_processes.h"
#include "setup/release_updater.h"
#include "setup/update_commands.h"
#include "support/call_recorder.h"
#include "update_feed.h"

namespace marlovent::shell {
namespace {

using testing::FeedServer;
using testing::MinisignKeys;
using testing::read_text;
using testing::write_text;

struct Feed {
  std::string version = "0.2.0";
  std::optional<std::string> notes = "Fixes";
  std::optional<std::string> pub_date = "2026-03-04T05:06:07.25+09:00";
  std::string installer_path = "/installer.bin";
};

class ReleaseUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running());
    installer.resize(100'000);
    for (std::size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<char>((i * 7919) % 251);
    write_text(dir / "installer.bin", installer);
    installer_signature = keys.sign(dir / "installer.bin");
  }

  void publish(const Feed& feed) {
    core::Json manifest = core::Json::object();
    manifest["version"] = feed.version;
    if (feed.notes) manifest["notes"] = *feed.notes;
    if (feed.pub_date) manifest["pub_date"] = *feed.pub_date;
    manifest["installers"]["linux-x86_64"] = {{"url", server.url(feed.installer_path)},
                                              {"signature", installer_signature}};
    write_text(dir / "latest.json", manifest.dump());
    keys.sign(dir / "latest.json");
  }

  ReleaseUpdaterConfig config() {
    ReleaseUpdaterConfig c;
    c.endpoint = server.url("/latest.json");
    c.public_key = keys.public_key_file();
    c.current_version = "0.1.0";
    c.installer_key = "linux-x86_64";
    c.fetch.allow_loopback_http = true;  // test-only: the shipped configuration is https only
    c.run_installer = [this](std::string_view bytes, const platform::UpdateDesc& update) {
      ran.emplace_back(std::string(bytes), update.version);
      return core::Expected<void, platform::UpdateError>{};
    };
    return c;
  }

  struct Install {
    core::Expected<UpdateInstallResult, std::string> result;
    std::vector<core::Json> messages;
  };

  Install install(ReleaseUpdater& updater) {
    auto app = std::make_shared<test_support::RecordingApp>();
    InstallGate gate;
    host::Channel channel(3, app->channels());
    Install out{download_and_install_update(updater, gate, channel), {}};
    for (const auto& [id, message] : app->channel_messages()) {
      EXPECT_EQ(id, 3u);
      out.messages.push_back(message);
    }
    return out;
  }

  static std::uint64_t progress_sum(const std::vector<core::Json>& messages) {
    std::uint64_t sum = 0;
    for (const auto& m : messages) {
      if (m["event"] == "Progress") sum += m["chunkLength"].get<std::uint64_t>();
    }
    return sum;
  }

  test_support::TempDir dir;
  FeedServer server{dir.path()};
  MinisignKeys keys;
  std::string installer;
  std::string installer_signature;
  std::vector<std::pair<std::string, std::string>> ran;
};

TEST_F(ReleaseUpdaterTest, AGoodReleaseDownloadsWithProgressAndReachesTheInstaller) {
  publish({});
  ReleaseUpdater updater(config());
  const Install done = install(updater);

  ASSERT_TRUE(done.result.has_value()) << done.result.error();
  EXPECT_EQ(to_json_value(*done.result).dump(), R"({"installed":true,"requiresRestart":true})");
  ASSERT_GE(done.messages.size(), 4u) << "a 100,000-byte download in 4,096-byte pieces";
  EXPECT_EQ(done.messages.front().dump(), R"({"event":"Started","contentLength":100000})");
  EXPECT_EQ(done.messages.back().dump(), R"({"event":"Finished"})");
  for (std::size_t i = 1; i + 1 < done.messages.size(); ++i) EXPECT_EQ(done.messages[i]["event"], "Progress");
  EXPECT_EQ(progress_sum(done.messages), installer.size());
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].first, installer) << "the installer gets exactly the verified bytes";
  EXPECT_EQ(ran[0].second, "0.2.0");
}

TEST_F(ReleaseUpdaterTest, ADownloadWithoutContentLengthStartsWithNull) {
  publish({.installer_path = "/chunked/installer.bin"});
  ReleaseUpdater updater(config());
  const Install done = install(updater);
  ASSERT_TRUE(done.result.has_value()) << done.result.error();
  EXPECT_EQ(done.messages.front().dump(), R"({"event":"Started","contentLength":null})");
  EXPECT_EQ(progress_sum(done.messages), installer.size());
}

TEST_F(ReleaseUpdaterTest, ATamperedInstallerFailsAfterFinishedAndNothingRuns) {
  publish({});
  std::string tampered = installer;
  tampered[50'000] ^= 0x20;
  write_text(dir / "installer.bin", tampered);
  ReleaseUpdater updater(config());
  const Install done = install(updater);
  ASSERT_FALSE(done.result.has_value());
  EXPECT_EQ(done.result.error(), "更新をインストールできませんでした");
  ASSERT_FALSE(done.messages.empty());
  EXPECT_EQ(done.messages.back().dump(), R"({"event":"Finished"})");
  EXPECT_TRUE(ran.empty());
}

TEST_F(ReleaseUpdaterTest, ATamperedManifestIsNoUpdateAndNothingDownloads) {
  publish({});
  // The same feed pointing elsewhere, its signature left as it was.
  std::string manifest = read_text(dir / "latest.json");
  manifest.replace(manifest.find("/installer.bin"), 14, "/chunked/installer.bin");
  write_text(dir / "latest.json", manifest);
  ReleaseUpdater updater(config());
  EXPECT_EQ(check_for_update(updater).error(), "更新を確認できませんでした");
  const Install done = install(updater);
  EXPECT_EQ(done.result.error(), "更新を確認できませんでした");
  EXPECT_TRUE(done.messages.empty());
  EXPECT_TRUE(ran.empty());
}

TEST_F(ReleaseUpdaterTest, AFeedSignedWithAnotherKeyIsRefused) {
  publish({});
  MinisignKeys other;
  other.sign(dir / "latest.json");
  ReleaseUpdater updater(config());
  EXPECT_EQ(check_for_update(updater).error(), "更新を確認できませんでした");
}

TEST_F(ReleaseUpdaterTest, OnlyANewerVersionIsOffered) {
  for (const char* version : {"0.1.0", "0.0.9", "0.1.0-rc.1"}) {
    publish({.version = version});
    ReleaseUpdater updater(config());
    const auto checked = check_for_update(updater);
    ASSERT_TRUE(checked.has_value()) << version;
    EXPECT_FALSE(checked->has_value()) << version;
    const Install done = install(updater);
    ASSERT_TRUE(done.result.has_value()) << version;
    EXPECT_EQ(to_json_value(*done.result).dump(), R"({"installed":false,"requiresRestart":false})");
    EXPECT_TRUE(done.messages.empty()) << version;
  }
  EXPECT_TRUE(ran.empty());
}

TEST_F(ReleaseUpdaterTest, TheCheckDescribesTheOfferedRelease) {
  publish({});
  ReleaseUpdater updater(config());
  auto checked = check_for_update(updater);
  ASSERT_TRUE(checked.has_value() && checked->has_value());
  EXPECT_EQ(to_json_value(**checked).dump(),
            R"({"version":"0.2.0","currentVersion":"0.1.0","notes":"Fixes","date":"2026-03-04 5:06:07.25 +09:00:00"})");

  publish({.notes = std::nullopt, .pub_date = std::nullopt});
  checked = check_for_update(updater);
  ASSERT_TRUE(checked.has_value() && checked->has_value());
  EXPECT_EQ(to_json_value(**checked).dump(), R"({"version":"0.2.0","currentVersion":"0.1.0","notes":null,"date":null})");
}

TEST_F(ReleaseUpdaterTest, WithoutAnInstallerFormAVerifiedDownloadStillFails) {
  publish({});
  ReleaseUpdaterConfig linux_like = config();
  linux_like.run_installer = nullptr;
  ReleaseUpdater updater(linux_like);
  const Install done = install(updater);
  EXPECT_EQ(done.result.error(), "更新をインストールできませんでした");
  EXPECT_EQ(done.messages.back().dump(), R"({"event":"Finished"})");
  EXPECT_EQ(progress_sum(done.messages), installer.size());
}

TEST_F(ReleaseUpdaterTest, TheShippedConfigurationFetchesHttpsOnly) {
  publish({});
  platform::posix::PosixProcesses processes;
  ReleaseUpdaterConfig shipped = shipped_updater_config(processes);
  EXPECT_FALSE(shipped.fetch.allow_loopback_http);
  EXPECT_FALSE(shipped.fetch.ca_file);
  EXPECT_EQ(shipped.current_version, MARLOVENT_VERSION);
  shipped.endpoint = server.url("/latest.json");
  shipped.public_key = keys.public_key_file();
  ReleaseUpdater updater(shipped);
  EXPECT_EQ(updater.check().error(), platform::UpdateError::CheckFailed);

  FetchPolicy test_policy;
  test_policy.allow_loopback_http = true;
  EXPECT_TRUE(fetch_allowed(test_policy, "http://127.0.0.1:8080/latest.json"));
  for (const char* url : {"http://example.com/latest.json", "http://127.0.0.10/x", "http://127.0.0.1.example.com/x",
                          "ftp://127.0.0.1/x", "file:///etc/passwd"}) {
    EXPECT_FALSE(fetch_allowed(test_policy, url)) << url;
  }
  EXPECT_TRUE(fetch_allowed(FetchPolicy{}, "https://releases.example.com/latest.json"));
}

TEST_F(ReleaseUpdaterTest, AnUnconfiguredUpdaterCannotCheck) {
  ReleaseUpdaterConfig empty = config();
  empty.endpoint.clear();
  ReleaseUpdater updater(empty);
  EXPECT_EQ(updater.check().error(), platform::UpdateError::NotConfigured);
  EXPECT_EQ(check_for_update(updater).error(), "更新を確認できませんでした");
}

}  // namespace
}  // namespace marlovent::shell
