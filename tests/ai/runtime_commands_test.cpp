// The runtime commands dispatched in-process: a test-built archive served
// over loopback HTTPS is checked, unpacked and reported.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ai/https_server.h"
#include "ai/runtime_install.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/sha256.h"
#include "platform/sim/sim_desktop.h"
#include "shell/services.h"
#include "support/call_recorder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace marlovent::ai {
namespace {

using testing::HttpsServer;
using testing::read_file;

constexpr const char* kVerifyText = "ローカル翻訳ランタイムの検証に失敗しました";
constexpr const char* kArchive = "llama-b9631-bin-ubuntu-x64.zip";

std::string make_zip(const core::Json& entries) {
  test_support::TempDir dir;
  const auto out = dir.path() / "archive.zip";
  const std::string script = std::string(MARLOVENT_TEST_FIXTURES) + "/../ai/make_zip.py";
  const auto made = test_support::run_process({"/usr/bin/python3", script, out.string(), entries.dump()});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  return read_file(out);
}

core::Json entry(const std::string& name, const std::string& data = "x") { return {{"name", name}, {"data", data}}; }

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class RuntimeCommands : public ::testing::Test {
 protected:
  RuntimeCommands() : server_(4096) {}

  // Serves `bytes` as the archive; the descriptor expects `expected` (the
  // same bytes unless a test says otherwise).
  void open(const std::string& bytes, std::optional<std::string> expected = std::nullopt,
            const std::string& path = "/files/") {
    ASSERT_TRUE(server_.running());
    server_.put(kArchive, bytes);
    const std::string& wanted = expected ? *expected : bytes;
    LlamaRuntimeDescriptor runtime = linux_llama_runtime();
    runtime.archive_url = server_.url(path + kArchive);
    runtime.archive_size = wanted.size();
    runtime.archive_sha256 = core::sha256_hex(wanted);
    dispatcher_.reset();
    services_.reset();
    shell::LocalAiSources sources;
    sources.runtime = runtime;
    sources.https = server_.settings();
    auto services = shell::open_app_services(data_.path(), desktop_.platform(),
                                             std::make_shared<core::StateRegistry>(), sources);
    ASSERT_TRUE(services.has_value()) << services.error();
    services_.emplace(std::move(*services));
    dispatcher_.emplace(commands::build_command_table(desktop_.platform()), services_->registry);
  }

  test_support::Answer call(const std::string& name) {
    auto recorded = test_support::make_call(name, core::Json::object());
    EXPECT_TRUE(dispatcher_->dispatch_command(std::move(recorded.call))) << name;
    EXPECT_TRUE(recorded.answer->has_value()) << name;
    return recorded.answer->value_or(test_support::Answer{});
  }

  core::Json status() {
    const auto answer = call("get_local_ai_llama_runtime_status");
    EXPECT_TRUE(answer.ok) << answer.text;
    return answer.ok ? core::Json::parse(answer.text) : core::Json::object();
  }

  core::Json settled() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    core::Json s = status();
    while ((s["state"] == "downloading" || s["state"] == "verifying") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      s = status();
    }
    return s;
  }

  core::Json prepared() {
    const auto started = call("prepare_local_ai_llama_runtime");
    EXPECT_TRUE(started.ok) << started.text;
    return settled();
  }

  std::filesystem::path install_dir() const {
    return data_.path() / "local-ai-runtimes" / "llama-cpp-b9631-linux-cpu-x64";
  }

  // Names under the data folder, relative to it.
  std::vector<std::string> data_files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(data_.path())) {
      names.push_back(e.path().lexically_relative(data_.path()).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  HttpsServer server_;
  test_support::TempDir data_;
  platform::sim::SimDesktop desktop_;
  std::optional<shell::AppServices> services_;
  std::optional<commands::Dispatcher> dispatcher_;
};

TEST_F(RuntimeCommands, AFreshFolderIsNotDownloaded) {
  open("unused");
  const core::Json s = status();
  EXPECT_EQ(s["state"], "not_downloaded");
  EXPECT_EQ(s["downloadedBytes"], 0u);
  EXPECT_EQ(s["totalBytes"], 6u);
  EXPECT_TRUE(s["executablePath"].is_null());
  EXPECT_TRUE(std::filesystem::is_directory(install_dir()));
  EXPECT_FALSE(services_->runtime_manager->installed_llama_cli_path().has_value());
}

TEST_F(RuntimeCommands, AVerifiedArchiveInstallsWithTheExecutableRunnable) {
  const std::string archive = make_zip(core::Json::array(
      {entry("llama-cli", "#!/bin/sh\necho fake\n"), entry("lib/"), entry("lib/libggml.so", "lib"),
       core::Json{{"name", "lib/pad.bin"}, {"random", 200000}}}));
  open(archive, std::nullopt, "/slow/");
  const auto first = call("prepare_local_ai_llama_runtime");
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_EQ(core::Json::parse(first.text)["state"], "downloading");
  const auto second = call("prepare_local_ai_llama_runtime");
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.text, "ローカル翻訳ランタイムを準備中です");

  const core::Json s = settled();
  ASSERT_EQ(s["state"], "ready") << s.dump();
  const auto exe = install_dir() / "llama-cli";
  EXPECT_EQ(mode_of(exe), 0755u);
  EXPECT_EQ(mode_of(install_dir() / "lib" / "libggml.so"), 0644u);
  auto path = services_->runtime_manager->installed_llama_cli_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, exe);
  EXPECT_EQ(s["executablePath"], exe.string());
  EXPECT_EQ(s["downloadedBytes"], llama_runtime_dir_usage_bytes(install_dir()));
  EXPECT_EQ(s["totalBytes"], s["downloadedBytes"]);
  EXPECT_FALSE(std::filesystem::exists(install_dir() / (std::string(kArchive) + ".download")));
  EXPECT_EQ(test_support::run_process({exe.string()}).out, "fake\n");
  const auto manifest = core::Json::parse(read_file(install_dir() / "runtime-manifest.json"));
  EXPECT_EQ(manifest["archiveSha256"], core::sha256_hex(archive));
  EXPECT_EQ(core::Json::parse(read_file(install_dir() / "download-state.json"))["state"], "ready");

  // Installed: prepare answers ready and starts nothing.
  const auto again = call("prepare_local_ai_llama_runtime");
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(core::Json::parse(again.text)["state"], "ready");
}

TEST_F(RuntimeCommands, AnArchiveOfAnotherSizeOrDigestIsRefusedBeforeUnpacking) {
  const std::string archive = make_zip(core::Json::array({entry("llama-cli")}));
  std::string altered = archive;
  altered.back() = static_cast<char>(altered.back() ^ 1);
  const std::vector<std::pair<std::string, std::string>> cases{
      {archive.substr(0, archive.size() - 1), archive},
      {archive + "x", archive},
      {altered, archive},
  };
  for (const auto& [served, expected] : cases) {
    std::filesystem::remove_all(install_dir());
    open(served, expected);
    const core::Json s = prepared();
    EXPECT_EQ(s["state"], "failed");
    EXPECT_EQ(s["errorMessage"], kVerifyText);
    EXPECT_FALSE(std::filesystem::exists(install_dir() / "llama-cli"));
    EXPECT_TRUE(std::filesystem::exists(install_dir() / (std::string(kArchive) + ".download")));
  }
}

TEST_F(RuntimeCommands, AMissingArchiveAndAFileThatIsNoZipHaveTheirOwnTexts) {
  open("not a zip at all");
  server_.put(kArchive, "");
  std::filesystem::remove(server_.files_dir() / kArchive);
  core::Json s = prepared();
  EXPECT_EQ(s["errorMessage"], "ローカル翻訳ランタイムを準備できませんでした");
  const auto state = core::Json::parse(read_file(install_dir() / "download-state.json"));
  EXPECT_EQ(state["state"], "failed");
  EXPECT_EQ(state["downloadedBytes"], 0u);

  open("not a zip at all");
  s = prepared();
  EXPECT_EQ(s["errorMessage"], "ローカル翻訳ランタイムの展開に失敗しました");
  // A restart reads the failure from the state file.
  open("not a zip at all");
  EXPECT_EQ(status()["state"], "failed");
}

TEST_F(RuntimeCommands, UnsafeEntriesAreRefusedAndNothingIsWrittenOutside) {
  const std::vector<core::Json> cases{
      entry("../x"),        entry("/x"), entry("C:x"), entry("\\\\host\\x"), entry("a\\..\\..\\x"),
      core::Json{{"name", "link"}, {"data", "/etc/passwd"}, {"symlink", true}},
      entry("bin/llama-cli"),
  };
  for (const auto& bad : cases) {
    std::filesystem::remove_all(data_.path() / "local-ai-runtimes");
    open(make_zip(core::Json::array({entry("README.md"), bad})));
    const core::Json s = prepared();
    EXPECT_EQ(s["errorMessage"], kVerifyText) << bad.dump();
    EXPECT_FALSE(std::filesystem::exists(install_dir() / "runtime-manifest.json")) << bad.dump();
    for (const auto& name : data_files()) {
      const std::string file = std::filesystem::path(name).filename().string();
      if (file == "x" || file == "link") {
        EXPECT_TRUE(name.starts_with("local-ai-runtimes/llama-cpp-b9631-linux-cpu-x64/")) << bad.dump() << " wrote " << name;
      }
    }
    EXPECT_FALSE(std::filesystem::is_symlink(install_dir() / "link"));
  }
}

TEST(ArchiveEntryTarget, AcceptsPlainNamesAndRefusesEveryEscape) {
  const std::filesystem::path dir = "/data/rt";
  EXPECT_EQ(archive_entry_target(dir, "llama-cli"), dir / "llama-cli");
  EXPECT_EQ(archive_entry_target(dir, "./lib\\x.so"), dir / "lib" / "x.so");
  for (const char* name : {"", "/x", "\\x", "C:x", "c:\\x", "\\\\host\\x", "..", "a/../../x", "a\\..\\..\\x",
                           "a/..", "./", "x:stream"}) {
    EXPECT_FALSE(archive_entry_target(dir, name).has_value()) << name;
  }
}

}  // namespace
}  // namespace marlovent::ai
