// The analysis commands end to end over a real store, the settings table
// and a fake runtime: messages, cache hits, rule-based rows, overrides,
// pausing, and the 64-job drain.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ai/analysis_cache.h"
#include "ai/analysis_commands.h"
#include "ai/fake_models.h"
#include "history/store_fixture.h"
#include "platform/posix/posix_processes.h"
#include "settings/load_settings.h"
#include "settings/switch_settings.h"
#include "storage/settings_repository.h"
#include "support/fake_llama.h"

namespace marlovent::ai {
namespace {

using test_support::FakeLlama;


// The JSON object sits between chatter and carries the alias "cmd" as its label. A stored row
// labelled "command" therefore shows that the object was found inside the prose and its label
// normalised.
const std::string kModelAnswer =
    R"(Sure! {"indexable": true, "label": "cmd", "summary": "git status check", "keywords": ["git"],)"
    R"( "searchText": "git status", "reason": "a command", "confidence": 0.9} Hope this helps.)";

class AnalysisCommands : public test_support::StoreTest {
 protected:
  // Opens the settings table in the same database file that sqlite_cli reads, then switches local
  // AI on, because queue_local_ai_analysis answers with an error while the setting is off.
  AnalysisCommands() : settings_repo(storage::open_settings_repository(dir_ / "marlovent.sqlite3", clock_).value()) {
    settings::store_local_ai_enabled(settings_repo, true).value();
  }

  // ASSERT_TRUE returns from this helper only. After a failed statement the calling test is marked
  // as failed but still runs its remaining lines.
  void exec_sql(const std::string& sql) { ASSERT_TRUE(db().exec(sql).has_value()) << sql; }

  // Every item gets the same creation time, so a test must tell items apart by the returned id and
  // not by age.
  std::int64_t text_item(const std::string& text) { return insert_item("text", text, "2026-01-01T00:00:00.000Z"); }

  // Installs a scripted runtime and points models at its executable. Until a test calls this,
  // installed_llama_cli_path() answers NotInstalled and fake is null, so call it before queueing
  // and before reading fake->runs().
  void use_fake(const std::string& behaviour) {
    fake = std::make_unique<FakeLlama>(dir_ / "runtime", behaviour);
    models.runtime = fake->executable();
  }

  // Reads a column of the item's row through the sqlite3 program, apart
  // from our own connection.
  std::string sqlite_cli(const std::string& sql) {
    // The shell sees the path in single quotes and the SQL in double quotes. Queries passed here
    // may hold single quotes, but a double quote, a dollar sign or a backtick would be changed by
    // the shell.
    const std::string command = "sqlite3 '" + (dir_ / "marlovent.sqlite3").string() + "' \"" + sql + "\"";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      // fread returns 0 at the end of the output, which ends the loop. Longer output arrives in
      // pieces of up to 4096 bytes.
      char buffer[4096];
      while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
      ::pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // With its final newlines gone, one row compares directly with text such as
    // "completed|command|0.55", where the bar is sqlite3's default column separator. If popen
    // fails, the result is empty.
    return out;
  }

  storage::SettingsRepository settings_repo;
  LocalAiManager manager{clock_};
  // Starts with a ready model and no runtime, the combination that leads to rule-based rows.
  FakeModels models;
  platform::posix::PosixProcesses processes;
  // Goes to services along with the real processes, while the manager and the settings store work
  // from the fixture's clock_.
  core::RealClock real_clock;
  std::unique_ptr<FakeLlama> fake;
  // Tests change models after this is built and expect the commands to notice, so it has to refer
  // to the members above. It stays last so that they are constructed before it and destroyed after
  // it.
  AnalysisServices services{manager, models, repo(), settings_repo, processes, real_clock, dir_.path()};
};

TEST_F(AnalysisCommands, UnknownItemAndSwitchedOff) {
  EXPECT_EQ(queue_local_ai_analysis(services, 999, false).error(), "履歴が見つかりませんでした");
  const auto id = text_item("git status of the repo");
  // The same call succeeds while the setting is on, so the error after the switch comes from the
  // setting and not from the item.
  ASSERT_TRUE(queue_local_ai_analysis(services, id, false).has_value());
  settings::store_local_ai_enabled(settings_repo, false).value();
  EXPECT_EQ(queue_local_ai_analysis(services, id, false).error(), "ローカルAIはOFFです");
}

TEST_F(AnalysisCommands, NoRuntimeButReadyModelGivesARuleBasedRow) {
  const auto id = text_item("git status of the repo");
  auto answer = queue_local_ai_analysis(services, id, false).value();
  EXPECT_FALSE(answer.cache_hit);
  ASSERT_TRUE(answer.analysis.has_value());
  EXPECT_EQ(answer.analysis->status, "completed");
  EXPECT_EQ(answer.analysis->reason, "Rule-based fallback metadata was used");
  EXPECT_EQ(answer.analysis->label, "command");
  EXPECT_EQ(answer.analysis->prompt_version, "marlovent-local-ai-indexing-prompt-v1");
  // No active job is left because the command ran the job to its end before it returned.
  EXPECT_FALSE(answer.status.active_job.has_value());
  // 0.55 is the fixed confidence of rule-based output. Reading it from another process shows that
  // the row reached the database file.
  EXPECT_EQ(sqlite_cli("SELECT status, label, confidence FROM local_ai_analysis_cache WHERE item_id = " +
                       std::to_string(id)),
            "completed|command|0.55");
}

TEST_F(AnalysisCommands, ModelAnswerIsStoredAndACompletedRowIsACacheHit) {
  use_fake(FakeLlama::answers(kModelAnswer));
  const auto id = text_item("git status of the repo");
  auto first = queue_local_ai_analysis(services, id, false).value();
  EXPECT_EQ(first.analysis->label, "command");
  EXPECT_EQ(first.analysis->summary, "git status check");
  EXPECT_EQ(fake->runs(), 1);
  // The index counts from zero, so this is the twelfth recorded argument.
  EXPECT_EQ(fake->recorded_arguments().at(11), "768");
  // The item's text must stand on its own lines between the opening and closing markers.
  EXPECT_NE(fake->recorded_prompt().find("<<<MARLOVENT_CONTENT\ngit status of the repo\nMARLOVENT_CONTENT\n"),
            std::string::npos);

  // Nothing changed since the first call and the row is completed, so the stored analysis comes
  // back under job id 0 and the run count stays at 1.
  auto hit = queue_local_ai_analysis(services, id, false).value();
  EXPECT_TRUE(hit.cache_hit);
  EXPECT_EQ(hit.job->job_id, 0u);
  EXPECT_EQ(hit.job->phase, LocalAiJobPhase::cached);
  EXPECT_EQ(fake->runs(), 1);

  // The last argument forces a new run past the completed row. The count of one row below shows
  // that the new result replaces the old one.
  auto forced = queue_local_ai_analysis(services, id, true).value();
  EXPECT_FALSE(forced.cache_hit);
  EXPECT_EQ(fake->runs(), 2);
  EXPECT_EQ(sqlite_cli("SELECT COUNT(*) FROM local_ai_analysis_cache"), "1");
}

TEST_F(AnalysisCommands, FailedRunFallsBackToRules) {
  // The child prints the good answer and then exits with 1. The exit status decides, so the
  // printed JSON is not used.
  use_fake(FakeLlama::answers(kModelAnswer) + "; exit 1");
  const auto id = text_item("git status of the repo");
  auto answer = queue_local_ai_analysis(services, id, false).value();
  EXPECT_EQ(answer.analysis->reason, "Rule-based fallback metadata was used");
  EXPECT_EQ(answer.analysis->status, "completed");
}

TEST_F(AnalysisCommands, ExcludedByOverrideStartsNoChild) {
  use_fake(FakeLlama::answers(kModelAnswer));
  const auto id = text_item("git status of the repo");
  exec_sql("INSERT INTO local_ai_user_overrides (item_id, exclude_from_ai, updated_at) VALUES (" + std::to_string(id) +
           ", 1, 'now')");
  // The override is checked before the runtime is used, so runs() stays 0 although a working fake
  // is installed. The row still gets stored, with fixed search text in place of the item's own
  // words.
  auto answer = queue_local_ai_analysis(services, id, false).value();
  EXPECT_EQ(answer.analysis->label, "other");
  EXPECT_FALSE(answer.analysis->indexable);
  EXPECT_EQ(answer.analysis->confidence, 1.0);
  EXPECT_EQ(fake->runs(), 0);
  EXPECT_EQ(sqlite_cli("SELECT label, indexable, confidence, search_text FROM local_ai_analysis_cache"),
            "other|0|1.0|not indexed privacy sensitive excluded");
}

TEST_F(AnalysisCommands, ModelNotReadyLeavesTheJobWaiting) {
  models.ready = false;
  auto answer = queue_local_ai_analysis(services, text_item("git status of the repo"), false).value();
  EXPECT_FALSE(answer.analysis.has_value());
  // The waiting job already holds the active place; it is not counted among the queued ones.
  EXPECT_EQ(answer.status.active_job->phase, LocalAiJobPhase::waiting_for_model);
  EXPECT_FALSE(answer.status.model_ready);
  EXPECT_EQ(to_json_value(answer.status)["modelStatus"], "not_downloaded");
}

TEST_F(AnalysisCommands, PausedJobRunsOnResume) {
  set_local_ai_paused(services, true).value();
  const auto id = text_item("git status of the repo");
  // Pausing does not refuse work: the job is accepted and kept without an analysis.
  auto answer = queue_local_ai_analysis(services, id, false).value();
  EXPECT_EQ(answer.job->phase, LocalAiJobPhase::paused);
  EXPECT_FALSE(answer.analysis.has_value());
  // Resuming drains the queue itself. The row is completed when this call returns, with no
  // separate call to run_local_ai_analysis_jobs.
  auto resumed = set_local_ai_paused(services, false).value();
  EXPECT_FALSE(resumed.paused);
  EXPECT_EQ(resumed.queue_length, 0u);
  EXPECT_FALSE(resumed.active_job.has_value());
  EXPECT_EQ(sqlite_cli("SELECT status FROM local_ai_analysis_cache WHERE item_id = " + std::to_string(id)),
            "completed");
}

TEST_F(AnalysisCommands, OneDrainRunsAtMost64Jobs) {
  auto settings = settings::load_settings(settings_repo).value();
  for (int i = 0; i < 70; ++i) {
    const auto id = text_item("note number " + std::to_string(i) + " for the drain");
    // Goes straight to the manager, because queue_local_ai_analysis would run each job at once and
    // no backlog of 70 would build up.
    manager.enqueue_job(get_item_analysis_basics(repo(), id).value(), std::nullopt, settings).value();
  }
  ASSERT_TRUE(run_local_ai_analysis_jobs(services).value().has_value());
  auto status = manager.refresh_status(settings).value();
  // 70 jobs less the 64 that ran leaves 6: one promoted to active and five still queued.
  EXPECT_EQ(status.queue_length + (status.active_job ? 1 : 0), 6u);
  EXPECT_EQ(status.active_job->phase, LocalAiJobPhase::waiting_for_model);
  EXPECT_EQ(sqlite_cli("SELECT COUNT(*) FROM local_ai_analysis_cache"), "64");
}

TEST_F(AnalysisCommands, ItemDeletedAfterQueueingFailsTheJob) {
  // With no ready model the job stays in the manager, which leaves time to delete its item before
  // the run.
  models.ready = false;
  const auto id = text_item("git status of the repo");
  queue_local_ai_analysis(services, id, false).value();
  exec_sql("DELETE FROM clipboard_items WHERE id = " + std::to_string(id));
  models.ready = true;
  EXPECT_EQ(run_local_ai_analysis_jobs(services).error(), "履歴が見つかりませんでした");
  auto status = get_local_ai_runtime_status(services).value();
  // The failed job must give up the active place, or it would block the jobs behind it.
  EXPECT_FALSE(status.active_job.has_value());
}

TEST_F(AnalysisCommands, AutoAnalysis) {
  text_item("function one() { return 1; }");
  text_item("function two() { return 2; }");
  // A limit of 0 still enqueues one item, so the limit is raised to at least 1.
  auto result = queue_auto_local_ai_analysis(services, 0).value();
  EXPECT_EQ(result.enqueued, 1u);
  EXPECT_EQ(result.analysis_count, 1u);
  // The limit allows 8, but only one of the two items still lacks an analysis.
  result = queue_auto_local_ai_analysis(services, 8).value();
  EXPECT_EQ(result.enqueued, 1u);
  EXPECT_EQ(to_json_value(result)["analysisCount"], 1);
  // While a job waits nothing new is picked.
  models.ready = false;
  text_item("function three() { return 3; }");
  text_item("function four() { return 4; }");
  EXPECT_EQ(queue_auto_local_ai_analysis(services, 1)->enqueued, 1u);
  EXPECT_EQ(queue_auto_local_ai_analysis(services, 1)->enqueued, 0u);
}

TEST_F(AnalysisCommands, UnloadThenStatusReportsReadyAgain) {
  auto unloaded = unload_local_ai_model(services).value();
  EXPECT_FALSE(unloaded.model_ready);
  ASSERT_TRUE(unloaded.last_unloaded_at.has_value());
  // Asking for the status consults models again, and its ready flag is still true. The unload time
  // survives that refresh.
  auto status = get_local_ai_runtime_status(services).value();
  EXPECT_TRUE(status.model_ready);
  EXPECT_EQ(status.last_unloaded_at, unloaded.last_unloaded_at);
}

}  // namespace
}  // namespace marlovent::ai
