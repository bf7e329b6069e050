// The local AI feature commands through the dispatcher, over the services
// setup builds: the model is two sparse files of the catalogue's lengths in
// the model folder, the runtime a fake script with its manifest in the
// runtime folder, so the features find both the way the program does.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "clipboard/paste_fakes.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/clock.h"
#include "core/sha256.h"
#include "core/utf16.h"
#include "history/save_pipelines.h"
#include "platform/posix/posix_processes.h"
#include "setup/services.h"
#include "storage/db_test_support.h"
#include "support/call_recorder.h"
#include "support/fake_llama.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/eventually.h"

namespace marlovent::commands {
namespace {

using test_support::FakeLlama;

// The JSON object sits between chatty words, so a test passes only if the object is picked out of
// the output. Its searchText differs from the item's text, which lets a test tell where a stored
// value came from.
const std::string kIndexingAnswer =
    R"(Sure! {"indexable": true, "label": "cmd", "summary": "git status check", "keywords": ["git"],)"
    R"( "searchText": "git status repository", "reason": "a command", "confidence": 0.9} Hope this helps.)";

// Upper-cases only the source text between the translation prompt's markers.
const std::string kUpperCaseSource =
    "sed -n '/^<<<MARLOVENT_SOURCE_TEXT$/,/^MARLOVENT_SOURCE_TEXT$/p' \"$prompt\" | sed '1d;$d' | tr 'a-z' 'A-Z'";

// The sim desktop, except that children are real processes on the real
// clock: the fake runtime is a script that has to run.
platform::Platform with_real_processes(platform::Platform sim, core::Clock& clock, platform::Processes& processes) {
  // The members are given by position: the real clock comes first and the real processes sixth,
  // and the rest is passed on from the simulated platform.
  return platform::Platform{clock,     sim.clipboard, sim.desktop,   sim.input,  sim.hooks,
                            processes, sim.shell,     sim.autostart, sim.drag,   sim.shortcuts,
                            sim.tray,  sim.updater,   sim.a11y,      sim.screen, sim.ocr};
}

// Opens the program's services over a desktop that is simulated except for clock and processes.
// Local AI, the model and the runtime all start out absent; each test adds what it needs through
// the helpers, and leaving one out is how the refusals are reached.
class LocalAiFeatureCommands : public ::testing::Test {
 protected:
  // A failed opening aborts the whole test program, because a constructor cannot return a fatal
  // failure and each test would go on with empty services.
  LocalAiFeatureCommands() {
    auto services = shell::open_app_services(dir_.path(), platform_);
    if (!services) {
      ADD_FAILURE() << services.error();
      std::abort();
    }
    services_ = std::move(*services);
    dispatcher_.emplace(build_command_table(platform_), services_.registry);
    // Remembers the paste target while the desktop is as the fixture built it; the paste at the
    // end of the translation test relies on this.
    services_.paste_target->capture(*app_windows_);
  }

  // Reads the answer straight after dispatching, without waiting, so it suits commands that have
  // answered by the time dispatch_command returns. A later answer shows up as "unanswered".
  test_support::Answer call(const std::string& name, core::Json args = core::Json::object()) {
    auto recorded = test_support::make_call(name, std::move(args), std::make_shared<test_support::RecordingApp>());
    EXPECT_TRUE(dispatcher_->dispatch_command(std::move(recorded.call)));
    if (!recorded.answer->has_value()) return {false, "unanswered"};
    return **recorded.answer;
  }
  // Parses only successful answers, since a refusal is a plain sentence and not JSON; a refused
  // command marks the test failed and gives null.
  core::Json value(const std::string& name, core::Json args = core::Json::object()) {
    const auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
    return answer.ok ? core::Json::parse(answer.text) : core::Json();
  }
  // The counterpart of value(): success is the failure here, and the text is returned for
  // comparison with the message the user would see.
  std::string refusal(const std::string& name, core::Json args = core::Json::object()) {
    const auto answer = call(name, std::move(args));
    EXPECT_FALSE(answer.ok) << name << ": " << answer.text;
    return answer.text;
  }

  void enable_local_ai() { value("save_local_ai_enabled", {{"enabled", true}}); }
  // The first catalogue file is the one the runtime is given after -m.
  std::filesystem::path model_file() const {
    return services_.model_manager->model_dir() / services_.model_manager->catalogue().files.at(0).file_name;
  }
  // Creates each file empty and then sets its length, so the files have their full size without
  // their bytes being written. The file must exist first, as resize_file does not create one.
  void place_model() {
    std::filesystem::create_directories(services_.model_manager->model_dir());
    for (const auto& file : services_.model_manager->catalogue().files) {
      const auto path = services_.model_manager->model_dir() / file.file_name;
      std::ofstream(path, std::ios::binary).close();
      std::filesystem::resize_file(path, file.size_bytes);
    }
  }
  // Each call puts a new script in place and makes fake_ refer to it, so runs() and
  // recorded_arguments() are about the latest one. The behaviour is the shell text the script
  // runs.
  void install_runtime(const std::string& behaviour, bool with_manifest = true) {
    const auto folder = services_.runtime_manager->install_dir();
    fake_ = std::make_unique<FakeLlama>(folder, behaviour);
    if (with_manifest) {
      // Hashes the script as it lies on disk, after FakeLlama has written it, so the manifest
      // matches the very file that will be run.
      std::ifstream in(fake_->executable(), std::ios::binary);
      // The extra parentheses around the first iterator keep this from being read as a function
      // declaration.
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const core::Json manifest{{"executableSha256", core::sha256_hex(bytes)}};
      std::ofstream(folder / "runtime-manifest.json") << manifest.dump() << "\n";
    }
  }
  // Saves through the repository instead of a command. The highest id is the new row only because
  // the save is expected to report Saved.
  std::int64_t text_item(std::string_view text) {
    EXPECT_EQ(history::save_plain_text(*services_.repository, text), history::SaveOutcome::Saved);
    return test_support::scalar(raw_, "SELECT MAX(id) FROM clipboard_items");
  }
  // Read apart from the program's connections, through the sqlite3 program.
  std::string sqlite_cli(const std::string& sql) {
    auto result = test_support::run_process({"/usr/bin/sqlite3", (dir_ / shell::kDatabaseFileName).string(), sql});
    // Line ends at the close of the output are cut, so expected values can be written bare:
    // columns joined by "|", rows by a line break.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    while (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
    return result.out;
  }
  // Polls until the phase is anything but "running". A failed job ends the wait too, so callers
  // still check the phase; running out of time gives null.
  core::Json finished_translation(std::uint64_t job_id) {
    core::Json job;
    if (test_support::eventually([&] {
          job = value("get_local_ai_translation_status", {{"jobId", job_id}});
          return job["phase"] != "running";
        })) {
      return job;
    }
    ADD_FAILURE() << "the translation never finished";
    return {};
  }
  // The full command line of one run. The prompt file's path is chosen at run time, so it is taken
  // from the recording at index 3 and in effect not checked; the other fourteen arguments are. The
  // token limit lands at index 11.
  std::vector<std::string> expected_arguments(std::string_view token_limit) {
    auto recorded = fake_->recorded_arguments();
    const std::string prompt = recorded.size() > 3 ? recorded[3] : "";
    return {"-m",
            model_file().string(),
            "-f",
            prompt,
            "--no-display-prompt",
            "-st",
            "--temp",
            "0.1",
            "-c",
            "4096",
            "-n",
            std::string(token_limit),
            "--jinja",
            "--reasoning",
            "off"};
  }

  // Members are built in the order they stand here, and several initializers use earlier ones:
  // platform_ needs desk_, clock_ and processes_, and app_windows_ needs desk_. Keep that order
  // when adding one.
  test_support::TempDir dir_;
  test_support::PasteDesk desk_;
  core::RealClock clock_;
  platform::posix::PosixProcesses processes_;
  platform::Platform platform_ = with_real_processes(desk_.desktop.platform(), clock_, processes_);
  // Not registered with the services by the fixture, so pasting is refused until a test does so.
  std::shared_ptr<test_support::FakeAppWindows> app_windows_ =
      std::make_shared<test_support::FakeAppWindows>(desk_.desktop.windows(), desk_.main);
  shell::AppServices services_;
  std::optional<Dispatcher> dispatcher_;
  // Opened by its initializer, so before the constructor's body opens the services on the same
  // file.
  storage::Connection raw_ = test_support::open_raw(dir_ / shell::kDatabaseFileName);
  // Null until install_runtime() is called.
  std::unique_ptr<FakeLlama> fake_;
};

// Follows one item through a first run, a cached answer and a forced second run, counting the
// script's runs to tell them apart.
TEST_F(LocalAiFeatureCommands, AnalysisRunsTheInstalledRuntimeOnTheDownloadedModel) {
  enable_local_ai();
  place_model();
  install_runtime(FakeLlama::answers(kIndexingAnswer));
  const auto id = text_item("git status of the repo");

  const auto first = value("queue_local_ai_analysis", {{"id", id}});
  EXPECT_FALSE(first["cacheHit"].get<bool>());
  EXPECT_EQ(first["analysis"]["summary"], "git status check");
  EXPECT_EQ(first["status"]["modelStatus"], "ready");
  EXPECT_EQ(fake_->recorded_arguments(), expected_arguments("768"));

  // A null force counts as not forced, so the stored analysis answers. No job is made for it,
  // hence job id 0, and the run count stays at 1.
  const auto hit = value("queue_local_ai_analysis", {{"id", id}, {"force", nullptr}});
  EXPECT_TRUE(hit["cacheHit"].get<bool>());
  EXPECT_EQ(hit["job"]["jobId"], 0);
  EXPECT_EQ(hit["job"]["phase"], "cached");
  EXPECT_EQ(fake_->runs(), 1);
  EXPECT_FALSE(value("queue_local_ai_analysis", {{"id", id}, {"force", true}})["cacheHit"].get<bool>());
  EXPECT_EQ(fake_->runs(), 2);
}

// The first item is queued with no model and has to wait. Queuing the second once the model is
// there works off both, by rules, because the runtime still does not count as installed.
TEST_F(LocalAiFeatureCommands, WithoutTheModelJobsWaitAndWithoutTheRuntimeTheRulesAnswer) {
  enable_local_ai();
  const auto first = text_item("git status of the repo");
  const auto waiting = value("queue_local_ai_analysis", {{"id", first}});
  EXPECT_TRUE(waiting["analysis"].is_null());
  EXPECT_EQ(waiting["status"]["modelStatus"], "not_downloaded");
  EXPECT_EQ(waiting["status"]["activeJob"]["phase"], "waiting_for_model");

  // A runtime folder without its manifest is not an installed runtime.
  install_runtime(FakeLlama::answers(kIndexingAnswer), false);
  place_model();
  const auto second = text_item("npm install left-pad");
  const auto drained = value("queue_local_ai_analysis", {{"id", second}});
  // The answer is about the item just queued, although the first one was waiting ahead of it.
  EXPECT_EQ(drained["analysis"]["itemId"], second);
  EXPECT_TRUE(drained["status"]["activeJob"].is_null());
  // The script is in the folder, so a count of zero shows that it was passed over and not merely
  // absent.
  EXPECT_EQ(fake_->runs(), 0);
  // Both rows are complete, which shows that the waiting job was finished as well and not dropped.
  EXPECT_EQ(sqlite_cli("SELECT item_id, status, reason FROM local_ai_analysis_cache ORDER BY item_id"),
            std::to_string(first) + "|completed|Rule-based fallback metadata was used\n" + std::to_string(second) +
                "|completed|Rule-based fallback metadata was used");
}

// Runs without a runtime throughout; without a model as well, jobs stay put and the worker's state
// can be looked at.
TEST_F(LocalAiFeatureCommands, CancelUnloadAndStatusActOnTheWorker) {
  enable_local_ai();
  value("queue_local_ai_analysis", {{"id", text_item("first note of the day")}});
  value("queue_local_ai_analysis", {{"id", text_item("second note of the day")}});
  auto status = value("get_local_ai_runtime_status");
  // Two jobs give a queue length of 1, because the first is the active job and is not counted as
  // queued.
  EXPECT_EQ(status["queueLength"], 1);
  EXPECT_EQ(status["activeJob"]["phase"], "waiting_for_model");

  // Cancelling drops the waiting active job as well as the queued one.
  status = value("cancel_local_ai_processing");
  EXPECT_EQ(status["queueLength"], 0);
  EXPECT_TRUE(status["activeJob"].is_null());

  place_model();
  EXPECT_EQ(value("get_local_ai_runtime_status")["modelStatus"], "ready");
  // The unload answer itself says "not_downloaded" although the files remain; the next status call
  // finds them and says "ready" again, while the time of unloading is kept.
  const auto unloaded = value("unload_local_ai_model");
  EXPECT_EQ(unloaded["modelStatus"], "not_downloaded");
  ASSERT_TRUE(unloaded["lastUnloadedAt"].is_string());
  status = value("get_local_ai_runtime_status");
  EXPECT_EQ(status["modelStatus"], "ready");
  EXPECT_EQ(status["lastUnloadedAt"], unloaded["lastUnloadedAt"]);

  // Comes last because the worker is unusable afterwards: each of the three commands then refuses
  // with the same message.
  services_.local_ai->poison_for_test();
  for (const char* name : {"cancel_local_ai_processing", "unload_local_ai_model", "get_local_ai_runtime_status"}) {
    EXPECT_EQ(refusal(name), "ローカルAIの状態を更新できませんでした") << name;
  }
}

// Processing is paused so that the job stays in the queue although the model is ready.
TEST_F(LocalAiFeatureCommands, DeletingTheModelStopsTheQueueEvenWhenTheIdIsRefused) {
  enable_local_ai();
  place_model();
  value("set_local_ai_paused", {{"paused", true}});
  EXPECT_EQ(value("queue_local_ai_analysis", {{"id", text_item("kept for later")}})["status"]["queueLength"], 1);

  // The id is matched with its case, so this spelling is refused while the lower-case one below is
  // accepted. The queue is emptied and the unload time set even so, but the file stays.
  EXPECT_EQ(refusal("delete_local_ai_model", {{"modelId", "Gemma-4-E2B"}}),
            "ローカルAIモデルの情報が見つかりませんでした");
  auto status = value("get_local_ai_runtime_status");
  EXPECT_EQ(status["queueLength"], 0);
  EXPECT_TRUE(status["lastUnloadedAt"].is_string());
  EXPECT_TRUE(std::filesystem::exists(model_file()));

  const auto deleted = value("delete_local_ai_model", {{"modelId", "gemma-4-e2b"}});
  EXPECT_EQ(deleted["state"], "not_downloaded");
  EXPECT_FALSE(std::filesystem::exists(model_file()));
  EXPECT_EQ(value("get_local_ai_runtime_status")["modelStatus"], "not_downloaded");
}

// Local AI is not switched on here: translation works without that setting. The same job id is
// then used to save, copy and paste the result.
TEST_F(LocalAiFeatureCommands, TranslationRunsOnTheInstalledRuntimeAndItsResultIsSavedCopiedAndPasted) {
  place_model();
  install_runtime(FakeLlama::answering(kUpperCaseSource));
  const auto id = text_item("hello from the history");
  // Answers while the job is still running, so the result has to be polled for.
  const auto started = value("start_local_ai_translation", {{"id", id}, {"targetLanguage", "english"}});
  EXPECT_EQ(started["phase"], "running");
  const std::uint64_t job_id = started["jobId"].get<std::uint64_t>();
  const auto done = finished_translation(job_id);
  EXPECT_EQ(done["phase"], "completed");
  // The script upper-cases only what stands between the prompt's markers, so this also shows that
  // the source text, and nothing else, was put there.
  EXPECT_EQ(done["translatedText"], "HELLO FROM THE HISTORY");
  auto arguments = fake_->recorded_arguments();
  // Asserted before the arguments are indexed, since a shorter list would be read past its end.
  ASSERT_EQ(arguments.size(), 15u);
  EXPECT_EQ(arguments[1], model_file().string());
  EXPECT_EQ(arguments[11], "2048");

  EXPECT_EQ(refusal("get_local_ai_translation_status", {{"jobId", job_id + 1}}), "翻訳結果がありません");
  EXPECT_EQ(value("save_local_ai_translation_result", {{"jobId", job_id}}), core::Json({{"saved", true}}));
  // SQLite compares text with its case, so the lower-case original is not counted and the 1 is the
  // saved translation.
  EXPECT_EQ(sqlite_cli("SELECT COUNT(*) FROM clipboard_items WHERE content = 'HELLO FROM THE HISTORY'"), "1");
  EXPECT_TRUE(value("copy_local_ai_translation_result", {{"jobId", job_id}}).is_null());
  EXPECT_EQ(core::unicode_text_of_block(desk_.desktop.clipboard().contents().at(platform::Fmt::CF_UNICODETEXT)),
            "HELLO FROM THE HISTORY");

  // Only once setup has registered the program's windows is there a paste.
  EXPECT_EQ(refusal("paste_local_ai_translation_result", {{"jobId", job_id}}), "翻訳結果を貼り付けできませんでした");
  // Handed over as the AppWindows interface and not as the fake's own type.
  services_.registry->manage(std::static_pointer_cast<clipboard::AppWindows>(app_windows_));
  // The field is emptied so that its text can only come from the paste, and the program's own
  // window is put in front, so the paste has to find its way back to the editor.
  desk_.desktop.windows().set_text(desk_.editor_field, "");
  desk_.desktop.windows().activate(desk_.main);
  EXPECT_TRUE(value("paste_local_ai_translation_result", {{"jobId", job_id}}).is_null());
  EXPECT_EQ(desk_.desktop.windows().text(desk_.editor_field), "HELLO FROM THE HISTORY");
}

// Adds one missing piece at a time. The runtime is asked for before the model, so the model's
// message appears only once script and manifest are both there.
TEST_F(LocalAiFeatureCommands, TranslationAndDraftsNameWhatIsMissing) {
  enable_local_ai();
  const auto id = text_item("Thanks for your mail, I will reply tomorrow.");
  const core::Json translate = {{"id", id}, {"targetLanguage", "ja"}};
  const core::Json draft = {{"id", id}};
  EXPECT_EQ(refusal("start_local_ai_translation", translate), "翻訳ランタイムの準備が必要です");
  EXPECT_EQ(refusal("generate_local_ai_snippet_draft", draft), "ローカルAIランタイムの準備が必要です");
  install_runtime("true", false);
  EXPECT_EQ(refusal("start_local_ai_translation", translate), "翻訳ランタイムの準備が必要です");
  EXPECT_EQ(refusal("generate_local_ai_snippet_draft", draft), "ローカルAIランタイムの準備が必要です");
  install_runtime("true");
  EXPECT_EQ(refusal("start_local_ai_translation", translate), "Gemma 4モデルのダウンロードが必要です");
  EXPECT_EQ(refusal("generate_local_ai_snippet_draft", draft), "Gemma 4モデルのダウンロードが必要です");
  // One byte short of its catalogue length is no model either.
  place_model();
  // Lengths are compared exactly: a file that is one byte short counts as not downloaded.
  std::filesystem::resize_file(model_file(), services_.model_manager->catalogue().files.at(0).size_bytes - 1);
  EXPECT_EQ(refusal("start_local_ai_translation", translate), "Gemma 4モデルのダウンロードが必要です");
  EXPECT_EQ(fake_->runs(), 0);
}

// The model proposes ";mail", which is taken, and ";mail2" is taken by a snippet that is switched
// off and written in capitals, so the draft ends up with ";mail3".
TEST_F(LocalAiFeatureCommands, ADraftSkipsTheTriggersOfStoredSnippetsEnabledOrNot) {
  enable_local_ai();
  place_model();
  value("create_snippet", {{"title", "Mail"}, {"content", "Dear {{name}}"}, {"trigger", ";mail"}});
  value("create_snippet",
        {{"title", "Mail 2"}, {"content", "Hello {{name}}"}, {"trigger", ";MAIL2"}, {"enabled", false}});
  // Newer snippets push both out of the 80 that the list command shows.
  for (int i = 0; i < 80; ++i) {
    // The titles, texts and triggers all differ by number, so the loop adds 80 snippets newer than
    // the two that matter.
    value("create_snippet", {{"title", "Other " + std::to_string(i)},
                             {"content", "text " + std::to_string(i)},
                             {"trigger", ";other" + std::to_string(i)}});
  }
  install_runtime(
      FakeLlama::answers(R"({"shouldCreate": true, "title": "Reply", "trigger": ";mail", "reason": "often"})"));
  const auto draft = value("generate_local_ai_snippet_draft", {{"id", text_item("Thanks for your mail.")}});
  EXPECT_EQ(draft["trigger"], ";mail3");
  // The model's answer has no content field; the draft's content is the item's own text.
  EXPECT_EQ(draft["content"], "Thanks for your mail.");
  EXPECT_EQ(fake_->recorded_arguments(), expected_arguments("1024"));
}

// Walks through the reasons for stopping in turn, then lets one batch through.
TEST_F(LocalAiFeatureCommands, EmbeddingBatchesWaitForTheAnalysisWorker) {
  // One refusal: what to change first, the limit asked for, and the reason and limit expected
  // back.
  struct Step {
    std::function<void()> before;
    std::uint64_t limit;
    std::string reason;
    std::uint64_t requested;
  };
  // Set by the fourth step through its capture and used again after the loop, so it must outlive
  // the steps.
  std::int64_t id = 0;
  // The steps build on each other and must stay in this order, each lifting the obstacle before
  // it. The limits also show the bounds: 0 is raised to 1, 3 stays 3 and 50 is cut to 8.
  const std::vector<Step> steps = {
      {[] {}, 0, "local_ai_disabled", 1},
      {[&] {
         enable_local_ai();
         value("save_semantic_search_enabled", {{"enabled", false}});
       },
       3, "semantic_search_disabled", 3},
      {[&] {
         value("save_semantic_search_enabled", {{"enabled", true}});
         value("set_local_ai_paused", {{"paused", true}});
       },
       50, "local_ai_paused", 8},
      {[&] {
         value("set_local_ai_paused", {{"paused", false}});
         // With no model in place the queued analysis stays waiting, and that is what makes the
         // worker busy.
         id = text_item("git status of the repository");
         value("queue_local_ai_analysis", {{"id", id}});
       },
       3, "local_ai_busy", 3},
      {[&] { value("cancel_local_ai_processing"); }, 3, "local_ai_model_not_ready", 3},
  };
  for (const auto& step : steps) {
    step.before();
    const auto stopped = value("queue_auto_semantic_search_embeddings", {{"limit", step.limit}});
    EXPECT_EQ(stopped["stoppedReason"], step.reason);
    EXPECT_EQ(stopped["requestedLimit"], step.requested) << step.reason;
    // Nothing is counted as a candidate when the batch stops early.
    EXPECT_EQ(stopped["candidateCount"], 0) << step.reason;
  }

  place_model();
  install_runtime(FakeLlama::answers(kIndexingAnswer));
  // The earlier job for this item was cancelled, so it is queued again; with model and runtime
  // present it is analysed before the batch starts.
  value("queue_local_ai_analysis", {{"id", id}});
  const auto batch = value("queue_auto_semantic_search_embeddings", {{"limit", 3}});
  EXPECT_TRUE(batch["stoppedReason"].is_null()) << batch.dump();
  EXPECT_EQ(batch["generatedCount"], 1);
  EXPECT_TRUE(batch["modelPrepared"].get<bool>());
  // The stored text is the searchText of the model's answer, "git status repository", and not the
  // item's "git status of the repository": the embedding is built on the analysis.
  EXPECT_EQ(
      sqlite_cli("SELECT status, search_text FROM semantic_search_embeddings WHERE item_id = " + std::to_string(id)),
      "ready|git status repository");
}

}  // namespace
}  // namespace marlovent::commands
