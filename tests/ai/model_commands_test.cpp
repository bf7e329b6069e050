// The model commands dispatched in-process against a loopback HTTPS server:
// the download outlives one call, so the tests follow it through the status
// command and the files it leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ai/https_server.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/sha256.h"
#include "platform/sim/sim_desktop.h"
#include "setup/services.h"
#include "support/call_recorder.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/eventually.h"

namespace marlovent::ai {
namespace {

using testing::HttpsServer;
using testing::pattern_bytes;
using testing::read_file;

// Both names serve twice: as the names under which the server offers the bodies, and as the names
// the tests look for in the model folder. fixture_catalogue() keeps the file names of the built-in
// manifest, so these must equal the names of its files[0] and files[1].
constexpr const char* kModelFile = "gemma-4-E2B_q4_0-it.gguf";
constexpr const char* kProjectorFile = "gemma-4-E2B-it-mmproj.gguf";
// Expected when the transfer itself breaks, as with an absent file or a stalled server. A body
// that arrives with the wrong size or digest has a text of its own.
constexpr const char* kTransferFailedText = "ローカルAIモデルを処理できませんでした";

// What the catalogue claims about one file. The claim is separate from what the server really
// sends, so a test can point the path at other bytes, or change the digest, and keep the rest
// true.
struct FixtureFile {
  std::string path;  // on the server
  std::string digest;
  std::uint64_t size = 0;
};

// The catalogue's identity and file names with the test's sizes, digests and
// addresses.
std::string fixture_catalogue(const HttpsServer& server, const FixtureFile& model, const FixtureFile& projector) {
  // Starting from the built-in manifest keeps the model id, the roles and the file names. Entry 0
  // is the model and entry 1 the projector, an order the status checks on files[0] and files[1]
  // rely on too.
  auto manifest = parse_builtin_model_manifest();
  EXPECT_TRUE(manifest.has_value());
  manifest->files[0].download_url = server.url(model.path);
  manifest->files[0].sha256 = model.digest;
  manifest->files[0].size_bytes = model.size;
  manifest->files[1].download_url = server.url(projector.path);
  manifest->files[1].sha256 = projector.digest;
  manifest->files[1].size_bytes = projector.size;
  return to_json_value(*manifest).dump(2);
}

// Hashes with the system's own tool, so that a mistake in core::sha256_hex cannot confirm itself.
// The tool prints 64 hex digits, then the file name, hence the cut at 64.
std::string sha256sum(const std::filesystem::path& file) {
  const auto result = test_support::run_process({"/usr/bin/sha256sum", file.string()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return result.out.substr(0, 64);
}

// Gives the keys in the order in which the parsed object yields them. The lists they are compared
// with are not alphabetical, so those tests hold just as long as core::Json keeps the order of the
// file.
std::vector<std::string> keys_of(const core::Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// resize_file() needs an existing file, so an empty one is made first. Growing it fills it with
// zeros without writing them, which lets a test have gigabyte lengths quickly. The folder must
// exist already, since the stream makes none.
void make_sparse(const std::filesystem::path& path, std::uint64_t size) {
  std::ofstream(path, std::ios::binary).close();
  std::filesystem::resize_file(path, size);
}

// Holds one server, one data folder and one simulated desktop for a whole test, while open()
// builds the services and the dispatcher over them, as often as a test likes. A second open() on
// the same data folder plays a restart of the program. A test calls open() before call(), status()
// or settled(), which use the dispatcher without checking that it is there.
class ModelCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    // The sizes add up to 300,011 bytes, the total the download test expects. The differing second
    // arguments belong to differing patterns, so the two files cannot be mistaken for each other.
    model_bytes_ = pattern_bytes(300'001, 1);
    projector_bytes_ = pattern_bytes(10, 2);
    server_.put(kModelFile, model_bytes_);
    server_.put(kProjectorFile, projector_bytes_);
  }

  // Another path changes just the address. Digest and size still come from model_bytes_, so a path
  // that leads to different bytes gives a catalogue the body does not fit.
  FixtureFile model(std::string path = "") const {
    return {path.empty() ? std::string("/files/") + kModelFile : path, core::sha256_hex(model_bytes_),
            model_bytes_.size()};
  }
  FixtureFile projector(std::string path = "") const {
    return {path.empty() ? std::string("/files/") + kProjectorFile : path, core::sha256_hex(projector_bytes_),
            projector_bytes_.size()};
  }

  // Without a catalogue the services use the built-in one, with its real sizes. The read time-out
  // is in seconds.
  void open(std::optional<std::string> catalogue, long read_timeout = 30) {
    // The dispatcher was built on the registry inside services_, so it goes first. Both are gone
    // before the new services open, so two sets do not work on the same folder at once.
    dispatcher_.reset();
    services_.reset();
    shell::LocalAiSources sources;
    if (catalogue) sources.model_manifest_json = *catalogue;
    sources.https = server_.settings(read_timeout);
    auto services = shell::open_app_services(data_.path(), desktop_.platform(),
                                             std::make_shared<core::StateRegistry>(), sources);
    ASSERT_TRUE(services.has_value()) << services.error();
    services_.emplace(std::move(*services));
    dispatcher_.emplace(commands::build_command_table(desktop_.platform()), services_->registry);
  }

  // Expects the answer to be there as soon as dispatch_command() returns, so a command that starts
  // a download must answer without waiting for it. After a failed check the caller gets a default
  // Answer instead of a read from an empty optional.
  test_support::Answer call(const std::string& name, const std::string& model_id = "gemma-4-e2b") {
    auto recorded = test_support::make_call(name, core::Json{{"modelId", model_id}});
    EXPECT_TRUE(dispatcher_->dispatch_command(std::move(recorded.call))) << name;
    EXPECT_TRUE(recorded.answer->has_value()) << name;
    return recorded.answer->value_or(test_support::Answer{});
  }

  core::Json status() {
    const auto answer = call("get_local_ai_model_status");
    EXPECT_TRUE(answer.ok) << answer.text;
    return answer.ok ? core::Json::parse(answer.text) : core::Json::object();
  }

  // The status once no download runs any more.
  core::Json settled(std::chrono::seconds limit = std::chrono::seconds(30)) {
    // Polls every 20 ms while the state is "downloading" or "verifying". At the limit it hands
    // back the last status, so a download that hangs shows up as a wrong state in the calling
    // test, not as a test that never ends.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    core::Json s = status();
    while ((s["state"] == "downloading" || s["state"] == "verifying") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      s = status();
    }
    return s;
  }

  std::filesystem::path model_dir() const { return data_.path() / "models" / "gemma-4-e2b"; }

  // Members are destroyed from the last to the first: dispatcher, services, and after them the
  // desktop, the folder and the server the services work with. Keep the two optionals at the end.
  HttpsServer server_;
  test_support::TempDir data_;
  platform::sim::SimDesktop desktop_;
  std::string model_bytes_;
  std::string projector_bytes_;
  std::optional<shell::AppServices> services_;
  std::optional<commands::Dispatcher> dispatcher_;
};

// Runs on the built-in catalogue, the one test here that does, and so never downloads from it:
// both files are put in place by hand.
TEST_F(ModelCommands, AFreshFolderIsNotDownloadedAndFilesAtTheirSizesAreReady) {
  open(std::nullopt);
  const core::Json fresh = status();
  EXPECT_EQ(fresh["state"], "not_downloaded");
  EXPECT_EQ(fresh["downloadedBytes"], 0u);
  // The total is the sum of the two catalogue lengths used below: 3,349,514,112 + 986,833,312 =
  // 4,336,347,424.
  EXPECT_EQ(fresh["totalBytes"], 4336347424u);
  EXPECT_EQ(fresh["estimatedSizeBytes"], 4336347424u);
  EXPECT_TRUE(fresh["bytesPerSecond"].is_null());
  EXPECT_TRUE(fresh["errorMessage"].is_null());
  EXPECT_EQ(fresh["usageBytes"], 0u);
  EXPECT_EQ(fresh["files"][0]["ready"], false);
  // The status call makes this folder; open() alone does not, as the test with another model id
  // shows. make_sparse() below needs it.
  EXPECT_TRUE(std::filesystem::is_directory(model_dir()));

  // Sparse files of the catalogue lengths: no digest is computed.
  make_sparse(model_dir() / kModelFile, 3349514112ULL);
  make_sparse(model_dir() / kProjectorFile, 986833312ULL);
  const core::Json ready = status();
  EXPECT_EQ(ready["state"], "ready");
  EXPECT_EQ(ready["downloadedBytes"], 4336347424u);
  EXPECT_EQ(ready["files"][1]["ready"], true);
  auto path = services_->model_manager->ready_model_file_path("gemma-4-e2b", "mmproj");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, model_dir() / kProjectorFile);
  // A role the catalogue does not have gives no path, even though the model is ready.
  EXPECT_FALSE(services_->model_manager->ready_model_file_path("gemma-4-e2b", "vision").has_value());

  // Ready: a download starts nothing and writes no file.
  const auto again = call("download_local_ai_model");
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_EQ(core::Json::parse(again.text)["state"], "ready");
  // The missing state file is the proof that no download was begun, since a finished one leaves
  // this file behind.
  EXPECT_FALSE(std::filesystem::exists(model_dir() / "download-state.json"));
}

// Follows one whole download: the first answer, the settled status, the bytes on disk, then the
// two JSON records with the order of their keys.
TEST_F(ModelCommands, ADownloadEndsReadyWithVerifiedFilesAndTheRecordsInOrder) {
  FixtureFile upper = projector();
  // An upper-case digest in the catalogue must still match, so the comparison has to ignore case.
  // The cast to unsigned char is needed because toupper() is undefined for negative values.
  for (char& c : upper.digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  open(fixture_catalogue(server_, model(), upper));
  const auto started = call("download_local_ai_model");
  ASSERT_TRUE(started.ok) << started.text;
  EXPECT_EQ(core::Json::parse(started.text)["state"], "downloading");
  const core::Json done = settled();
  ASSERT_EQ(done["state"], "ready") << done.dump();
  EXPECT_EQ(done["downloadedBytes"], 300'011u);
  EXPECT_EQ(sha256sum(model_dir() / kModelFile), core::sha256_hex(model_bytes_));
  EXPECT_EQ(sha256sum(model_dir() / kProjectorFile), core::sha256_hex(projector_bytes_));
  // The body is received under the name with ".download" added. That name must be gone once the
  // file has its final one.
  EXPECT_FALSE(std::filesystem::exists(model_dir() / (std::string(kModelFile) + ".download")));

  const auto manifest = core::Json::parse(read_file(model_dir() / "manifest.json"));
  EXPECT_EQ(keys_of(manifest), (std::vector<std::string>{"id", "displayName", "version", "variant", "description",
                                                         "repositoryUrl", "licenseUrl", "files"}));
  EXPECT_EQ(keys_of(manifest["files"][0]),
            (std::vector<std::string>{"role", "downloadUrl", "fileName", "sha256", "sizeBytes"}));
  const auto state = core::Json::parse(read_file(model_dir() / "download-state.json"));
  EXPECT_EQ(keys_of(state),
            (std::vector<std::string>{"state", "downloadedBytes", "totalBytes", "errorMessage", "updatedAt"}));
  EXPECT_EQ(state["state"], "ready");
  EXPECT_EQ(state["totalBytes"], 300'011u);
}

// The model downloads and the projector's address leads nowhere, so the download as a whole fails
// with one good file in place.
TEST_F(ModelCommands, AMissingSecondFileFailsKeepingTheFirstAcrossARestart) {
  open(fixture_catalogue(server_, model(), projector("/files/absent.gguf")));
  ASSERT_TRUE(call("download_local_ai_model").ok);
  const core::Json failed = settled();
  ASSERT_EQ(failed["state"], "failed") << failed.dump();
  // The user reads the message of the failure, never the client's English.
  EXPECT_EQ(failed["errorMessage"], kTransferFailedText);
  EXPECT_EQ(failed["files"][0]["ready"], true);
  EXPECT_EQ(read_file(model_dir() / kModelFile), model_bytes_);

  // No download is started after this restart. The failed state and its message must therefore
  // come from what the first run left in the folder.
  open(fixture_catalogue(server_, model(), projector("/files/absent.gguf")));
  const core::Json restarted = status();
  EXPECT_EQ(restarted["state"], "failed");
  EXPECT_EQ(restarted["errorMessage"], failed["errorMessage"]);
}

TEST_F(ModelCommands, AShortOrAlteredBodyFailsItsCheckAndLeavesTheOlderFile) {
  struct Case {
    std::string served;
    std::string text;
  };
  // Against the expected 300,001 bytes the cases send 300,000, then 300,001 of another pattern,
  // then 300,002. The short and the long body would fail the digest as well, so the size text
  // shows that the size is judged first.
  const std::vector<Case> cases{
      {model_bytes_.substr(0, model_bytes_.size() - 1), "ダウンロードしたモデルファイルのサイズが一致しません"},
      {pattern_bytes(model_bytes_.size(), 9), "ダウンロードしたモデルファイルの検証に失敗しました"},
      {model_bytes_ + "x", "ダウンロードしたモデルファイルのサイズが一致しません"},
  };
  for (const auto& c : cases) {
    server_.put("served.gguf", c.served);
    // Five bytes do not match the catalogue size, so this file does not count as ready and the
    // download starts. It must still be there afterwards: a body replaces the final file after
    // passing its checks, not before.
    testing::write_file(model_dir() / kModelFile, "older");
    open(fixture_catalogue(server_, model("/files/served.gguf"), projector()));
    ASSERT_TRUE(call("download_local_ai_model").ok);
    const core::Json failed = settled();
    EXPECT_EQ(failed["state"], "failed");
    EXPECT_EQ(failed["errorMessage"], c.text);
    EXPECT_FALSE(std::filesystem::exists(model_dir() / (std::string(kModelFile) + ".download")));
    EXPECT_EQ(read_file(model_dir() / kModelFile), "older");
  }
}

// The body has no end, so a check made after the transfer would not be reached. The size has to be
// watched while bytes arrive, and the reported count may not pass 300,001.
TEST_F(ModelCommands, ABodyThatNeverEndsIsRefusedOnceItPassesTheCatalogueSize) {
  open(fixture_catalogue(server_, model(std::string("/endless/") + kModelFile), projector()));
  ASSERT_TRUE(call("download_local_ai_model").ok);
  const core::Json failed = settled();
  EXPECT_EQ(failed["state"], "failed") << failed.dump();
  EXPECT_EQ(failed["errorMessage"], "ダウンロードしたモデルファイルのサイズが一致しません");
  EXPECT_LE(failed["downloadedBytes"].get<std::uint64_t>(), model_bytes_.size());
  EXPECT_FALSE(std::filesystem::exists(model_dir() / (std::string(kModelFile) + ".download")));
}

// The files are written before open() and looked for before any command runs, so the removal
// belongs to opening the services. The note shows that other files in the folder are left alone.
TEST_F(ModelCommands, PartialFilesLeftByAnEndedProcessAreRemovedAtStart) {
  testing::write_file(model_dir() / (std::string(kModelFile) + ".download"), pattern_bytes(70000));
  testing::write_file(model_dir() / (std::string(kProjectorFile) + ".download"), "x");
  testing::write_file(model_dir() / "notes.txt", "kept");
  open(fixture_catalogue(server_, model(), projector()));
  EXPECT_FALSE(std::filesystem::exists(model_dir() / (std::string(kModelFile) + ".download")));
  EXPECT_FALSE(std::filesystem::exists(model_dir() / (std::string(kProjectorFile) + ".download")));
  EXPECT_EQ(read_file(model_dir() / "notes.txt"), "kept");
  EXPECT_EQ(status()["state"], "not_downloaded");
}

TEST_F(ModelCommands, ABuildWithoutTheDigestsRefusesTheDownloadAtOnce) {
  FixtureFile unconfigured = projector();
  // A digest of 64 zeros counts as not configured. Only the projector lacks its digest, yet the
  // model file must not be fetched either: the refusal covers the whole download before its first
  // byte.
  unconfigured.digest = std::string(64, '0');
  open(fixture_catalogue(server_, model(), unconfigured));
  const auto refused = call("download_local_ai_model");
  EXPECT_FALSE(refused.ok);
  // It says what is missing, not that a check failed: none ran.
  EXPECT_EQ(refused.text,
            "このビルドには検証済みのダウンロード元がないため、モデルをダウンロードできません"
            "（公開元のSHA-256ダイジェストが設定されていません）");
  EXPECT_EQ(status()["state"], "not_downloaded");
  EXPECT_FALSE(std::filesystem::exists(model_dir() / "download-state.json"));
  EXPECT_FALSE(std::filesystem::exists(model_dir() / kModelFile));
  EXPECT_FALSE(std::filesystem::exists(model_dir() / (std::string(kModelFile) + ".download")));
}

TEST_F(ModelCommands, RedirectsAreFollowedOnlyToHttpsAndAtMostTenTimes) {
  struct Case {
    std::string path;
    bool ready;
  };
  // Ten redirects is the last number that passes and eleven the first that fails. The last case
  // fails for its target, plain HTTP, not for its length.
  const std::vector<Case> cases{
      {std::string("/redirect/3/") + kModelFile, true},
      {std::string("/redirect/10/") + kModelFile, true},
      {std::string("/redirect/11/") + kModelFile, false},
      {std::string("/redirect-http/") + kModelFile, false},
  };
  for (const auto& c : cases) {
    // Files left by a ready case would match the catalogue by size, and the next download would
    // answer ready without a transfer. The refused cases would then seem to succeed.
    std::filesystem::remove_all(model_dir());
    open(fixture_catalogue(server_, model(c.path), projector()));
    ASSERT_TRUE(call("download_local_ai_model").ok);
    const core::Json s = settled();
    EXPECT_EQ(s["state"], c.ready ? "ready" : "failed") << c.path << " " << s.dump();
  }
}

TEST_F(ModelCommands, AStalledServerFailsAfterTheReadTimeOut) {
  // The time-out of 2 seconds must be the one in force. With the default of 30 the failure could
  // not arrive within the 20 seconds allowed below.
  open(fixture_catalogue(server_, model(std::string("/stall/") + kModelFile), projector()), 2);
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_TRUE(call("download_local_ai_model").ok);
  const core::Json s = settled();
  EXPECT_EQ(s["state"], "failed");
  EXPECT_EQ(s["errorMessage"], kTransferFailedText) << s.dump();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(20));
}

TEST_F(ModelCommands, ACancelDuringTheFirstFileRemovesItsTemporaryAndStateFiles) {
  server_.put("big.gguf", pattern_bytes(4'000'000, 3));
  // The slow address keeps the transfer running while the test sends its other commands. Size and
  // digest are true, so nothing but the cancel can end this download early.
  FixtureFile big{"/slow/big.gguf", core::sha256_hex(pattern_bytes(4'000'000, 3)), 4'000'000};
  open(fixture_catalogue(server_, big, projector()));
  ASSERT_TRUE(call("download_local_ai_model").ok);
  // Wait for bytes to arrive, so the cancel meets the body.
  test_support::eventually([&] { return status()["downloadedBytes"] != 0u; });
  const auto second = call("download_local_ai_model");
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.text, "モデルのダウンロード中です。キャンセルしてから操作してください");
  // Deletion is asked of the manager directly, not through a command. It is refused with a kind of
  // its own, since files may not vanish under a running download.
  const auto refused_delete = services_->model_manager->delete_model_files("gemma-4-e2b");
  ASSERT_FALSE(refused_delete.has_value());
  EXPECT_EQ(refused_delete.error().kind(), LocalAiModelError::Kind::DownloadInProgress);

  const auto cancelled = call("cancel_local_ai_model_download");
  ASSERT_TRUE(cancelled.ok) << cancelled.text;
  // The cancel may be answered before the download has wound down, so the test waits for the state
  // to settle before it looks at the files.
  const core::Json s = settled();
  EXPECT_EQ(s["state"], "not_downloaded") << s.dump();
  EXPECT_EQ(s["downloadedBytes"], 0u);
  EXPECT_FALSE(std::filesystem::exists(model_dir() / (std::string(kModelFile) + ".download")));
  EXPECT_FALSE(std::filesystem::exists(model_dir() / "download-state.json"));
}

TEST_F(ModelCommands, AnotherModelIdIsRefusedWithoutTouchingAFile) {
  open(fixture_catalogue(server_, model(), projector()));
  for (const char* name : {"get_local_ai_model_status", "download_local_ai_model", "cancel_local_ai_model_download",
                           "open_local_ai_model_folder"}) {
    // The id differs from the real one by its capital G alone, so ids are compared exactly. Each
    // of the four commands must refuse it with the same text.
    const auto answer = call(name, "Gemma-4-e2b");
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.text, "ローカルAIモデルの情報が見つかりませんでした") << name;
  }
  // A refused id leaves no trace: no folder is made and nothing is handed to the desktop, not even
  // by the command that opens the folder.
  EXPECT_FALSE(std::filesystem::exists(model_dir()));
  EXPECT_TRUE(desktop_.shell().calls().empty());
}

TEST_F(ModelCommands, OpeningTheFolderHandsItsPathToTheFileManager) {
  open(fixture_catalogue(server_, model(), projector()));
  const auto opened = call("open_local_ai_model_folder");
  ASSERT_TRUE(opened.ok) << opened.text;
  const auto calls = desktop_.shell().calls();
  ASSERT_EQ(calls.size(), 1u);
  // The file manager gets an absolute path, which does not depend on the working directory.
  EXPECT_EQ(calls[0].argument, std::filesystem::absolute(model_dir()).string());
  // From here the simulated desktop reports failure, and the command must turn that into its own
  // message.
  desktop_.shell().fail(true);
  EXPECT_EQ(call("open_local_ai_model_folder").text, "モデルの保存先フォルダを開けませんでした");
}

}  // namespace
}  // namespace marlovent::ai
