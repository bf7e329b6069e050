// The runtime commands dispatched in-process: a test-built archive served
// over loopback HTTPS is checked, unpacked and reported.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "ai/https_server.h"
#include "ai/runtime_install.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/sha256.h"
#include "platform/sim/sim_desktop.h"
#include "setup/services.h"
#include "support/call_recorder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace marlovent::ai {
namespace {

using testing::HttpsServer;
using testing::pattern_bytes;
using testing::read_file;

// Covers two stages: an archive whose size or digest is wrong, and one that passes both but holds
// an entry or a layout that is refused. An archive that cannot be read at all has a different
// text.
constexpr const char* kVerifyText = "ローカル翻訳ランタイムの検証に失敗しました";
// No check ran: the build cannot tell a good archive from a bad one.
constexpr const char* kNotConfiguredText =
    "このビルドには検証済みのダウンロード元がないため、翻訳ランタイムをダウンロードできません"
    "（公開元のSHA-256ダイジェストとサイズが設定されていません）";
// The name does three jobs: the file on the server, the archive name in the descriptor, and the
// start of the temporary file's name.
constexpr const char* kZipArchive = "llama-b9631-bin-win-cpu-x64.zip";
constexpr const char* kTarArchive = "llama-b9631-bin-ubuntu-x64.tar.gz";

// Runs a Python script that builds the archive from the entries, passed as JSON on its command
// line. That way a test can ask for entries an ordinary archiver would not write. The bytes are
// read before the temporary folder goes away at the return.
std::string make_archive(const char* maker, const core::Json& entries) {
  test_support::TempDir dir;
  const auto out = dir.path() / "archive";
  const std::string script = std::string(MARLOVENT_TEST_FIXTURES) + "/../ai/" + maker;
  const auto made = test_support::run_process({"/usr/bin/python3", script, out.string(), entries.dump()});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  return read_file(out);
}

std::string make_zip(const core::Json& entries) { return make_archive("make_zip.py", entries); }
std::string make_tar(const core::Json& entries) { return make_archive("make_tar.py", entries); }

core::Json entry(const std::string& name, const std::string& data = "x") { return {{"name", name}, {"data", data}}; }
// The mode is octal here but travels as a plain number in the JSON: 0644 arrives as 420.
core::Json tar_file(const std::string& name, const std::string& data = "x", int mode = 0644) {
  return {{"name", name}, {"data", data}, {"mode", mode}};
}
// For entries that are not regular files. The target matters to links and stays empty for the
// others.
core::Json tar_of(const std::string& type, const std::string& name, const std::string& target = "") {
  return {{"name", name}, {"type", type}, {"target", target}};
}

// lstat() looks at the link itself, not at what it points to. The mask drops the file type but
// keeps the set-id and sticky bits, so a stray one would make a comparison with 0755 fail.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Each test builds an archive, gives it to open() and lets prepared() run the installation to its
// end, then looks at the status, the install folder and the records in it. What the descriptor
// expects is fixed inside open(), so format_, digest_ and size_ must be set before it is called.
// Calling open() again on the same folder plays a restart.
class RuntimeCommands : public ::testing::Test {
 protected:
  RuntimeCommands() : server_(4096) {}

  // Serves `bytes` as the archive; the descriptor expects `expected` (the
  // same bytes unless a test says otherwise). The Windows form, a zip with
  // its files at the top, unless a test asks for the Linux release's tar.
  void open(const std::string& bytes, std::optional<std::string> expected = std::nullopt,
            const std::string& path = "/files/") {
    ASSERT_TRUE(server_.running());
    // Served bytes and expected bytes may differ. The descriptor is made from the expected ones,
    // which is how a test gets an archive that is too short, too long or altered.
    server_.put(archive_name(), bytes);
    const std::string& wanted = expected ? *expected : bytes;
    // Starts from the Linux descriptor and replaces the fields that describe the archive. The rest
    // stays, which is why install_dir() is the same folder for the zip and the tar form.
    LlamaRuntimeDescriptor runtime = linux_llama_runtime();
    runtime.format = format_;
    runtime.archive_name = archive_name();
    runtime.archive_url = server_.url(path + archive_name());
    // A value set in size_ or digest_ wins over the one worked out from the bytes, even a size of
    // 0, because the optional is asked whether it is set and not whether it is zero.
    runtime.archive_size = size_.value_or(wanted.size());
    runtime.archive_sha256 = digest_.value_or(core::sha256_hex(wanted));
    // The dispatcher uses the registry held by the services, so it is released before them, and
    // both before the folder is opened again.
    dispatcher_.reset();
    services_.reset();
    shell::LocalAiSources sources;
    sources.runtime = runtime;
    sources.https = server_.settings();
    auto services =
        shell::open_app_services(data_.path(), desktop_.platform(), std::make_shared<core::StateRegistry>(), sources);
    ASSERT_TRUE(services.has_value()) << services.error();
    services_.emplace(std::move(*services));
    dispatcher_.emplace(commands::build_command_table(desktop_.platform()), services_->registry);
  }

  // These commands take no arguments. The answer must be there when dispatch_command() returns,
  // although an installation it started goes on afterwards.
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

  // Waits up to 30 seconds for the state to leave "downloading" and "verifying". After that the
  // last status is returned and the caller's own check reports the hang.
  core::Json settled() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    core::Json s = status();
    while ((s["state"] == "downloading" || s["state"] == "verifying") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      s = status();
    }
    return s;
  }

  // Start and wait in one step, for tests that look at the outcome alone. It expects the start to
  // be accepted, so a refusal at once is tested through call().
  core::Json prepared() {
    const auto started = call("prepare_local_ai_llama_runtime");
    EXPECT_TRUE(started.ok) << started.text;
    return settled();
  }

  // Follows format_, so changing the format after open() would make this name a file the server
  // and the descriptor do not know.
  std::string archive_name() const { return format_ == LlamaRuntimeArchiveFormat::Zip ? kZipArchive : kTarArchive; }
  // The archive is received inside the install folder, so a leftover would lie among the installed
  // files. Several tests check that it is gone.
  std::filesystem::path temp_archive() const { return install_dir() / (archive_name() + ".download"); }

  std::filesystem::path install_dir() const {
    return data_.path() / "local-ai-runtimes" / "llama-cpp-b9631-linux-cpu-x64";
  }

  // Names under the data folder, relative to it.
  std::vector<std::string> data_files() const {
    // Directory iteration has no set order, hence the sort. Folders are listed as well as files,
    // and links to folders are listed but not entered.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(data_.path())) {
      names.push_back(e.path().lexically_relative(data_.path()).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Choose it before open(): the archive name, the address and the descriptor are all derived from
  // it there.
  LlamaRuntimeArchiveFormat format_ = LlamaRuntimeArchiveFormat::Zip;
  // What the build was given, when not the served archive's own.
  std::optional<std::string> digest_;
  std::optional<std::uint64_t> size_;
  // The server, the folder and the desktop come before the services and the dispatcher, so they
  // are destroyed after them and outlive their last use.
  HttpsServer server_;
  test_support::TempDir data_;
  platform::sim::SimDesktop desktop_;
  std::optional<shell::AppServices> services_;
  std::optional<commands::Dispatcher> dispatcher_;
};

TEST_F(RuntimeCommands, AFreshFolderIsNotDownloaded) {
  // The bytes are never fetched here. They give the descriptor its size: "unused" has 6
  // characters, the total expected below.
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
  // The 200,000 random bytes hardly compress, so the archive stays large, and over the slow
  // address the first prepare is still running when the second one is sent.
  const std::string archive = make_zip(
      core::Json::array({entry("llama-completion", "#!/bin/sh\necho fake\n"), entry("lib/"),
                         entry("lib/libggml.so", "lib"), core::Json{{"name", "lib/pad.bin"}, {"random", 200000}}}));
  open(archive, std::nullopt, "/slow/");
  const auto first = call("prepare_local_ai_llama_runtime");
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_EQ(core::Json::parse(first.text)["state"], "downloading");
  const auto second = call("prepare_local_ai_llama_runtime");
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.text, "ローカル翻訳ランタイムを準備中です");

  const core::Json s = settled();
  ASSERT_EQ(s["state"], "ready") << s.dump();
  const auto exe = install_dir() / "llama-completion";
  // The executable must be runnable by everyone, the library just readable. The run further down
  // shows that the mode really suffices.
  EXPECT_EQ(mode_of(exe), 0755u);
  EXPECT_EQ(mode_of(install_dir() / "lib" / "libggml.so"), 0644u);
  auto path = services_->runtime_manager->installed_llama_cli_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, exe);
  EXPECT_EQ(s["executablePath"], exe.string());
  // Once installed, the status counts what the folder holds on disk, for both figures. The state
  // file, checked below, keeps the size of the archive instead, so the two are not expected to
  // agree.
  EXPECT_EQ(s["downloadedBytes"], llama_runtime_dir_usage_bytes(install_dir()));
  EXPECT_EQ(s["totalBytes"], s["downloadedBytes"]);
  EXPECT_FALSE(std::filesystem::exists(temp_archive()));
  EXPECT_EQ(test_support::run_process({exe.string()}).out, "fake\n");
  const auto manifest = core::Json::parse(read_file(install_dir() / "runtime-manifest.json"));
  EXPECT_EQ(manifest["archiveSha256"], core::sha256_hex(archive));
  const auto state = core::Json::parse(read_file(install_dir() / "download-state.json"));
  EXPECT_EQ(state["state"], "ready");
  EXPECT_EQ(state["downloadedBytes"], archive.size());
  EXPECT_EQ(state["totalBytes"], archive.size());
  EXPECT_EQ(state["errorMessage"], nullptr);

  // Installed: prepare answers ready and starts nothing.
  const auto again = call("prepare_local_ai_llama_runtime");
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(core::Json::parse(again.text)["state"], "ready");
}

// An installation that was ready must stop being so when its executable changes. Looking for a
// file of the right name is not enough, because the manager hands out this path.
TEST_F(RuntimeCommands, AnInstalledExecutableReplacedAfterwardsIsNotReady) {
  const std::string archive = make_zip(core::Json::array({entry("llama-completion", "#!/bin/sh\necho fake\n")}));
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> replace;
  };
  // The first case rewrites the file in place, which keeps its mode, so it is still a runnable
  // script. The second leaves a path that exists and can be run, but is a link.
  const Case cases[] = {
      {"another program in its place",
       [](const std::filesystem::path& exe) { std::ofstream(exe, std::ios::trunc) << "#!/bin/sh\necho other\n"; }},
      {"a link to another program",
       [](const std::filesystem::path& exe) {
         // create_symlink() fails when the name is taken, so the installed file has to go first.
         std::filesystem::remove(exe);
         std::filesystem::create_symlink("/bin/true", exe);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round needs a true installation to spoil, so what the round before left behind is
    // cleared.
    std::filesystem::remove_all(install_dir());
    open(archive);
    ASSERT_EQ(prepared()["state"], "ready");
    c.replace(install_dir() / "llama-completion");
    // What matters is that the state is no longer "ready"; which other state takes its place is
    // left open. The path must be withheld as well.
    EXPECT_NE(status()["state"], "ready");
    EXPECT_FALSE(services_->runtime_manager->installed_llama_cli_path().has_value());
  }
}

TEST_F(RuntimeCommands, AnArchiveOfAnotherSizeOrDigestIsRefusedBeforeUnpacking) {
  const std::string archive = make_zip(core::Json::array({entry("llama-completion")}));
  std::string altered = archive;
  // Flipping one bit of the last byte keeps the length, so this case passes the size check and can
  // be caught by the digest alone.
  altered.back() = static_cast<char>(altered.back() ^ 1);
  const std::vector<std::pair<std::string, std::string>> cases{
      {archive.substr(0, archive.size() - 1), archive},
      {archive + "x", archive},
      {altered, archive},
  };
  for (const auto& [served, expected] : cases) {
    // Starting each round without the folder makes sure that the checks below see what this round
    // wrote.
    std::filesystem::remove_all(install_dir());
    open(served, expected);
    const core::Json s = prepared();
    EXPECT_EQ(s["state"], "failed");
    EXPECT_EQ(s["errorMessage"], kVerifyText);
    EXPECT_FALSE(std::filesystem::exists(install_dir() / "llama-completion"));
    // A failed archive is never used again: its body does not stay.
    EXPECT_FALSE(std::filesystem::exists(temp_archive()));
  }
}

TEST_F(RuntimeCommands, ABodyThatNeverEndsIsRefusedOnceItPassesTheArchiveSize) {
  const std::string archive = make_zip(core::Json::array({entry("llama-completion")}));
  open(archive, std::nullopt, "/endless/");
  // The download must stop by itself once too many bytes have come, since the server will not end
  // the body. The count in the state file may reach the archive size but not exceed it.
  const core::Json s = prepared();
  EXPECT_EQ(s["state"], "failed") << s.dump();
  EXPECT_EQ(s["errorMessage"], kVerifyText);
  EXPECT_LE(core::Json::parse(read_file(install_dir() / "download-state.json"))["downloadedBytes"].get<std::uint64_t>(),
            archive.size());
  EXPECT_FALSE(std::filesystem::exists(temp_archive()));
}

TEST_F(RuntimeCommands, AnArchiveLeftByAnEndedProcessIsRemovedAtStart) {
  // Written before open() and looked for before any command is sent, so opening the services is
  // what clears it away.
  testing::write_file(temp_archive(), pattern_bytes(70000));
  open("unused");
  EXPECT_FALSE(std::filesystem::exists(temp_archive()));
  EXPECT_EQ(status()["state"], "not_downloaded");
}

TEST_F(RuntimeCommands, ABuildWithoutTheArchiveDigestOrSizeRefusesAtOnce) {
  // In the first round the size is right, 6 for "unused", and the digest is missing. In the second
  // the digest is right and the size is 0. Either gap alone must be enough for a refusal.
  for (const auto& [digest, size] : {std::pair<std::string, std::uint64_t>{std::string(64, '0'), 6},
                                     std::pair<std::string, std::uint64_t>{core::sha256_hex("unused"), 0}}) {
    digest_ = digest;
    size_ = size;
    open("unused");
    const auto refused = call("prepare_local_ai_llama_runtime");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, kNotConfiguredText);
    EXPECT_EQ(status()["state"], "not_downloaded");
    EXPECT_FALSE(std::filesystem::exists(temp_archive()));
    // No state file means the refusal came before a download was begun, so a later start does not
    // report a failure that did not happen.
    EXPECT_FALSE(std::filesystem::exists(install_dir() / "download-state.json"));
  }
}

// The Linux release as it is published: one top folder, the executables and
// the shared libraries behind two steps of version links.
core::Json linux_release(core::Json extra = core::Json::array()) {
  // Some entries are there for a rule. The library is packed as 0600 to show that the installer
  // sets modes itself, and the link in share/ climbs one level but stays inside the top folder, so
  // ".." in a link target is not refused as such.
  core::Json entries = core::Json::array({
      tar_of("dir", "llama-b9631/"),
      tar_file("llama-b9631/llama-completion", "#!/bin/sh\necho completion\n", 0755),
      tar_file("llama-b9631/llama-cli", "#!/bin/sh\necho cli\n", 0755),
      tar_file("llama-b9631/libllama.so.0.0.9631", "library", 0600),
      tar_of("symlink", "llama-b9631/libllama.so.0", "libllama.so.0.0.9631"),
      tar_of("symlink", "llama-b9631/libllama.so", "libllama.so.0"),
      tar_of("dir", "llama-b9631/share/"),
      tar_file("llama-b9631/share/LICENSE", "MIT"),
      tar_of("symlink", "llama-b9631/share/libllama.so", "../libllama.so"),
  });
  // Extra entries go after the good ones, so a bad one comes up when there are already files and
  // links that could have been unpacked.
  for (auto& e : extra) entries.push_back(e);
  return entries;
}

TEST_F(RuntimeCommands, TheLinuxReleaseInstallsWithItsVersionLinks) {
  format_ = LlamaRuntimeArchiveFormat::TarGz;
  const std::string archive = make_tar(linux_release());
  open(archive);
  const core::Json s = prepared();
  ASSERT_EQ(s["state"], "ready") << s.dump();
  // The top folder of the archive is dropped: "llama-b9631/llama-completion" becomes
  // "llama-completion" directly in the install folder.
  const auto exe = install_dir() / "llama-completion";
  EXPECT_EQ(s["executablePath"], exe.string());
  EXPECT_EQ(services_->runtime_manager->installed_llama_cli_path(), exe);
  EXPECT_EQ(test_support::run_process({exe.string()}).out, "completion\n");
  EXPECT_EQ(mode_of(exe), 0755u);
  EXPECT_EQ(mode_of(install_dir() / "llama-cli"), 0755u);
  // Packed as 0600, installed as 0644, while both programs keep 0755.
  EXPECT_EQ(mode_of(install_dir() / "libllama.so.0.0.9631"), 0644u);
  EXPECT_EQ(mode_of(install_dir() / "share" / "LICENSE"), 0644u);
  // canonical() resolves links in the whole path, including any above the data folder, so the
  // install folder must be resolved too before the two are compared.
  const auto real = std::filesystem::canonical(install_dir());
  // All three must remain links and end at the same file. "share/libllama.so" takes the longest
  // way: ../libllama.so, then libllama.so.0, then libllama.so.0.0.9631.
  for (const char* link : {"libllama.so", "libllama.so.0", "share/libllama.so"}) {
    EXPECT_TRUE(std::filesystem::is_symlink(install_dir() / link)) << link;
    EXPECT_EQ(std::filesystem::canonical(install_dir() / link), real / "libllama.so.0.0.9631") << link;
  }
  EXPECT_EQ(read_file(install_dir() / "libllama.so"), "library");
  EXPECT_FALSE(std::filesystem::exists(install_dir() / "llama-b9631"));
  EXPECT_FALSE(std::filesystem::exists(temp_archive()));
  EXPECT_TRUE(std::filesystem::exists(install_dir() / "runtime-manifest.json"));

  // Installed again over itself: the links of the first installation are
  // replaced, not in the way.
  std::filesystem::remove(install_dir() / "runtime-manifest.json");
  open(archive);
  EXPECT_EQ(prepared()["state"], "ready");
}

// Adds one bad entry at a time to a release that is otherwise good, so a failure is due to that
// entry.
TEST_F(RuntimeCommands, HostileTarEntriesWriteNothingOutsideAndNoManifest) {
  format_ = LlamaRuntimeArchiveFormat::TarGz;
  // Links that climb out, are absolute or point at their own folder; names that step out, such as
  // "llama-b9631/lib/../../x", which goes into lib, back, and then above the top folder; a fifo, a
  // device and a hard link, refused even though its target is in the archive; and entries outside
  // the top folder.
  const std::vector<core::Json> cases{
      tar_of("symlink", "llama-b9631/escape", "../../../../x"),
      tar_of("symlink", "llama-b9631/absolute", "/etc/passwd"),
      tar_of("symlink", "llama-b9631/self", "."),
      tar_file("llama-b9631/../x"),
      tar_file("llama-b9631/lib/../../x"),
      tar_file("/llama-b9631/x"),
      tar_of("fifo", "llama-b9631/x"),
      tar_of("chardev", "llama-b9631/x"),
      tar_of("hardlink", "llama-b9631/x", "llama-b9631/llama-cli"),
      tar_file("other/x"),
      tar_file("x"),
  };
  for (const auto& bad : cases) {
    // The whole runtimes folder goes, not just the installation, so a stray file beside it in one
    // round is not blamed on the next.
    std::filesystem::remove_all(data_.path() / "local-ai-runtimes");
    open(make_tar(linux_release(core::Json::array({bad}))));
    const core::Json s = prepared();
    EXPECT_EQ(s["errorMessage"], kVerifyText) << bad.dump();
    EXPECT_FALSE(std::filesystem::exists(install_dir() / "runtime-manifest.json")) << bad.dump();
    for (const auto& name : data_files()) {
      // Under the runtimes folder nothing but the install folder may appear. Names elsewhere in
      // the data folder pass this check, but the next one still looks at their last part, as the
      // bad entries write to "x".
      EXPECT_TRUE(name.starts_with("local-ai-runtimes/llama-cpp-b9631-linux-cpu-x64") || name == "local-ai-runtimes" ||
                  !name.starts_with("local-ai-runtimes"))
          << bad.dump() << " wrote " << name;
      const std::string file = std::filesystem::path(name).filename().string();
      EXPECT_NE(file, "x") << bad.dump() << " wrote " << name;
    }
    for (const char* name : {"escape", "absolute", "self", "x"}) {
      // symlink_status() does not follow links, so a link whose target is missing is found too. A
      // plain exists() on the path would miss it.
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(install_dir() / name))) << name;
    }
  }
}

TEST_F(RuntimeCommands, TheExecutableMustBeAtTheTopOfTheTarsFolder) {
  format_ = LlamaRuntimeArchiveFormat::TarGz;
  // The archive reads well and its digest fits, but the program lies one folder too deep, so it is
  // refused with the verification text.
  open(make_tar(core::Json::array({tar_file("llama-b9631/bin/llama-completion", "#!/bin/sh\n", 0755)})));
  const core::Json s = prepared();
  EXPECT_EQ(s["errorMessage"], kVerifyText);
  EXPECT_FALSE(std::filesystem::exists(install_dir() / "runtime-manifest.json"));
  // The descriptor is made from these same bytes, so size and digest match. The failure comes from
  // unpacking, which is why the text differs from the one above.
  open("not a tar at all");
  EXPECT_EQ(prepared()["errorMessage"], "ローカル翻訳ランタイムの展開に失敗しました");
}

TEST_F(RuntimeCommands, AMissingArchiveAndAFileThatIsNoZipHaveTheirOwnTexts) {
  open("not a zip at all");
  // open() has already put the archive on the server and fixed the descriptor. Taking the file
  // away afterwards leaves an address that leads nowhere, so the transfer fails before any check.
  server_.put(archive_name(), "");
  std::filesystem::remove(server_.files_dir() / archive_name());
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
  // Zip names are tried in both styles, with slashes and with backslashes, drive letters and a
  // host path. The link is refused for being one, and the last entry for putting the program in a
  // subfolder.
  const std::vector<core::Json> cases{
      entry("../x"),
      entry("/x"),
      entry("C:x"),
      entry("\\\\host\\x"),
      entry("a\\..\\..\\x"),
      core::Json{{"name", "link"}, {"data", "/etc/passwd"}, {"symlink", true}},
      entry("bin/llama-completion"),
  };
  for (const auto& bad : cases) {
    std::filesystem::remove_all(data_.path() / "local-ai-runtimes");
    // A harmless entry goes first, so the refusal has to hold for the archive as a whole and not
    // just for its first entry.
    open(make_zip(core::Json::array({entry("README.md"), bad})));
    const core::Json s = prepared();
    EXPECT_EQ(s["errorMessage"], kVerifyText) << bad.dump();
    EXPECT_FALSE(std::filesystem::exists(install_dir() / "runtime-manifest.json")) << bad.dump();
    for (const auto& name : data_files()) {
      const std::string file = std::filesystem::path(name).filename().string();
      // The bad entries aim at files called "x" or "link". Should one turn up, it has to lie
      // within the install folder.
      if (file == "x" || file == "link") {
        EXPECT_TRUE(name.starts_with("local-ai-runtimes/llama-cpp-b9631-linux-cpu-x64/"))
            << bad.dump() << " wrote " << name;
      }
    }
    EXPECT_FALSE(std::filesystem::is_symlink(install_dir() / "link"));
  }
}

// A refused archive takes back what it had unpacked before it was refused:
// files, links and the folders it made; what was there before stays.
TEST_F(RuntimeCommands, ARefusedArchiveLeavesNothingOfItselfInTheInstallFolder) {
  struct Case {
    LlamaRuntimeArchiveFormat format;
    std::string archive;
  };
  // Two ways to be refused, each in both formats: an entry that leads outside, and a program that
  // is not at the top. The second is a fault of the layout and not of a single entry, so harmless
  // files may be on disk before it is noticed.
  const std::vector<Case> cases{
      {LlamaRuntimeArchiveFormat::Zip,
       make_zip(core::Json::array({entry("README.md"), entry("lib/"), entry("lib/libggml.so", "lib"), entry("../x")}))},
      {LlamaRuntimeArchiveFormat::Zip,
       make_zip(core::Json::array({entry("README.md"), entry("bin/llama-completion", "#!/bin/sh\n")}))},
      {LlamaRuntimeArchiveFormat::TarGz,
       make_tar(linux_release(core::Json::array({tar_of("symlink", "llama-b9631/escape", "../../x")})))},
      {LlamaRuntimeArchiveFormat::TarGz,
       make_tar(core::Json::array({tar_of("dir", "llama-b9631/"), tar_file("llama-b9631/share/LICENSE", "MIT"),
                                   tar_file("llama-b9631/bin/llama-completion", "#!/bin/sh\n", 0755)}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases.data());
    std::filesystem::remove_all(data_.path() / "local-ai-runtimes");
    format_ = c.format;
    // Put there before the installation starts. It tells apart taking back what the archive wrote,
    // which is wanted, and emptying the folder, which is not.
    testing::write_file(install_dir() / "kept.txt", "mine");
    open(c.archive);
    const core::Json s = prepared();
    EXPECT_EQ(s["state"], "failed") << s.dump();
    EXPECT_EQ(s["errorMessage"], kVerifyText);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(install_dir())) {
      left.push_back(e.path().lexically_relative(install_dir()).string());
    }
    std::sort(left.begin(), left.end());
    // The exact list matters: it leaves no room for unpacked files, for links, for empty folders
    // such as lib or share, or for the temporary archive. The state file stays so that the failure
    // can still be reported.
    EXPECT_EQ(left, (std::vector<std::string>{"download-state.json", "kept.txt"}));
    EXPECT_EQ(read_file(install_dir() / "kept.txt"), "mine");
    EXPECT_EQ(core::Json::parse(read_file(install_dir() / "download-state.json"))["state"], "failed");
  }
}

// Checks the naming rule by itself, with no archive and no disk. The function gives the path under
// the folder, or nothing when the name is refused.
TEST(ArchiveEntryTarget, AcceptsPlainNamesAndRefusesEveryEscape) {
  const std::filesystem::path dir = "/data/rt";
  EXPECT_EQ(archive_entry_target(dir, "llama-cli"), dir / "llama-cli");
  // A leading "./" is dropped and the backslash separates folders, so the result is lib/x.so and
  // not one file with a backslash in its name.
  EXPECT_EQ(archive_entry_target(dir, "./lib\\x.so"), dir / "lib" / "x.so");
  // Besides the escapes, names that come to the folder itself are refused: "a/.." goes in and out
  // again, and "./" is nothing more than the folder. A colon is refused after one letter, as in
  // "C:x", and also later, as in "x:stream".
  for (const char* name :
       {"", "/x", "\\x", "C:x", "c:\\x", "\\\\host\\x", "..", "a/../../x", "a\\..\\..\\x", "a/..", "./", "x:stream"}) {
    EXPECT_FALSE(archive_entry_target(dir, name).has_value()) << name;
  }
}

}  // namespace
}  // namespace marlovent::ai
