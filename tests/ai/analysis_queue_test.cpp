// The analysis queue's bookkeeping: ids, phases, promotion, pause and
// resume, cache hits, and the refusals.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "ai/analysis_queue.h"
#include "core/clock.h"

namespace marlovent::ai {
namespace {

using Phase = LocalAiJobPhase;

// Leaves the pause setting at its default, which the first test reports as not paused.
settings::AppSettings enabled_settings() {
  settings::AppSettings settings;
  settings.local_ai_enabled = true;
  return settings;
}

// The hash follows the id, so item 1 carries "hash-1", the same hash that record_with_status puts
// in its row.
ItemAnalysisBasics text_item(std::int64_t id) {
  return ItemAnalysisBasics{id, history::ClipboardItemKind::text, "hash-" + std::to_string(id), {}, {}};
}

// Matches text_item(1) in id and hash and carries the model version constant, so in these tests
// the status alone decides between a cache hit and a new job.
LocalAiAnalysisRecord record_with_status(std::string status) {
  LocalAiAnalysisRecord record;
  record.item_id = 1;
  record.content_hash = "hash-1";
  record.model_version = std::string(LOCAL_AI_SAFETY_MODEL_VERSION);
  record.status = std::move(status);
  record.updated_at = "2026-01-01T00:00:00.000Z";
  return record;
}

// Settings are handed to each manager call, so a test changes the settings member and the next
// call sees it. The virtual clock lets a test fix the time stamps.
class AnalysisQueue : public ::testing::Test {
 protected:
  core::VirtualClock clock;
  LocalAiManager manager{clock};
  settings::AppSettings settings = enabled_settings();
};

TEST_F(AnalysisQueue, FreshManagerReportsIdleAndDefaults) {
  auto status = manager.refresh_status(settings).value();
  auto json = to_json_value(status);
  // Compares the whole text, so key order and the nulls for absent values are fixed along with the
  // defaults.
  EXPECT_EQ(json.dump(),
            R"({"enabled":true,"executionMode":"manual","paused":false,"queueLength":0,"activeJob":null,)"
            R"("modelStatus":"not_downloaded","modelVersion":"marlovent-local-ai-safety-v1","workerPriority":"low",)"
            R"("maxConcurrentJobs":1,"imageMaxLongEdge":768,"unloadAfterIdleMinutes":10,)"
            R"("pauseOnBatteryEnabled":true,"pauseOnHighLoadEnabled":true,"lastUnloadedAt":null})");
  // Real ids start at 1, which leaves 0 free to mark a cache hit.
  EXPECT_EQ(manager.enqueue_job(text_item(1), std::nullopt, settings)->job->job_id, 1u);
}

TEST_F(AnalysisQueue, FirstJobBecomesActiveOthersWaitQueued) {
  std::vector<Phase> phases;
  for (int id = 1; id <= 3; ++id) phases.push_back(manager.enqueue_job(text_item(id), {}, settings)->job->phase);
  // The first job takes the free active place and waits there because no model is ready. The other
  // two stay behind it.
  EXPECT_EQ(phases, (std::vector{Phase::waiting_for_model, Phase::queued, Phase::queued}));
  auto status = manager.refresh_status(settings).value();
  // The active job is not part of the queue length: three jobs give a length of 2.
  EXPECT_EQ(status.queue_length, 2u);
  EXPECT_EQ(status.active_job->item_id, 1);
}

TEST_F(AnalysisQueue, EnqueueWhilePausedQueuesEvenTheFirst) {
  settings.local_ai_paused = true;
  auto answer = manager.enqueue_job(text_item(1), {}, settings).value();
  EXPECT_EQ(answer.job->phase, Phase::paused);
  // While paused nothing is promoted, so the single job counts as queued and the length is 1, not
  // 0.
  EXPECT_FALSE(answer.status.active_job.has_value());
  EXPECT_EQ(answer.status.queue_length, 1u);
  EXPECT_TRUE(answer.status.paused);
}

TEST_F(AnalysisQueue, CacheHitOnlyForCompletedRowsAndConsumesNoId) {
  auto hit = manager.enqueue_job(text_item(1), record_with_status("completed"), settings).value();
  EXPECT_TRUE(hit.cache_hit);
  EXPECT_EQ(hit.job->job_id, 0u);
  EXPECT_EQ(hit.job->phase, Phase::cached);
  EXPECT_EQ(hit.analysis->status, "completed");
  EXPECT_EQ(hit.status.queue_length, 0u);
  EXPECT_FALSE(hit.status.active_job.has_value());

  // A failed row for the same item and hash is no hit. The new job gets id 1, which shows that the
  // hit above used up no id, and the old row is not handed back.
  auto miss = manager.enqueue_job(text_item(1), record_with_status("failed"), settings).value();
  EXPECT_FALSE(miss.cache_hit);
  EXPECT_EQ(miss.job->job_id, 1u);
  EXPECT_FALSE(miss.analysis.has_value());
}

TEST_F(AnalysisQueue, SwitchedOffRefusesEvenACacheHit) {
  settings.local_ai_enabled = false;
  // This row would be a hit if local AI were on, so the switch must be tested before the cache.
  EXPECT_EQ(manager.enqueue_job(text_item(1), record_with_status("completed"), settings).error(),
            LocalAiStateError::Disabled);
  // Taking a job while switched off gives an empty result and not an error.
  EXPECT_FALSE(manager.take_next_job(settings).value().has_value());
}

TEST_F(AnalysisQueue, TakeNextNeedsTheModelAndRunsEachJobOnce) {
  ASSERT_TRUE(manager.enqueue_job(text_item(1), {}, settings).has_value());
  // Without a ready model the job stays where it is, and the same job is taken once the model is
  // ready.
  EXPECT_FALSE(manager.take_next_job(settings).value().has_value());
  ASSERT_TRUE(manager.set_model_ready(true, settings).has_value());
  auto taken = manager.take_next_job(settings).value();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->job.phase, Phase::analyzing);
  // The hash from the time of queueing travels with the job.
  EXPECT_EQ(taken->content_hash, "hash-1");
  // A second drain meets the running job and starts nothing.
  EXPECT_FALSE(manager.take_next_job(settings).value().has_value());
}

TEST_F(AnalysisQueue, CompletingAnotherIdChangesNothing) {
  ASSERT_TRUE(manager.enqueue_job(text_item(1), {}, settings).has_value());
  ASSERT_TRUE(manager.enqueue_job(text_item(2), {}, settings).has_value());
  // No job has id 99, so job 1 stays active and job 2 stays queued.
  auto status = manager.complete_job(99, settings).value();
  EXPECT_EQ(status.active_job->job_id, 1u);
  EXPECT_EQ(status.queue_length, 1u);
  // Failing the active job frees its place just as completing it does, and job 2 moves up.
  status = manager.fail_job(1, settings).value();
  EXPECT_EQ(status.active_job->job_id, 2u);
  EXPECT_EQ(status.active_job->phase, Phase::waiting_for_model);
  EXPECT_EQ(status.queue_length, 0u);
}

TEST_F(AnalysisQueue, PauseAndResumeRewritePhasesAndPromote) {
  ASSERT_TRUE(manager.enqueue_job(text_item(1), {}, settings).has_value());
  ASSERT_TRUE(manager.enqueue_job(text_item(2), {}, settings).has_value());
  auto paused = manager.set_worker_paused(true, settings).value();
  EXPECT_TRUE(paused.paused);
  // Pausing rewrites the phase of the active job but does not send it back to the queue.
  EXPECT_EQ(paused.active_job->phase, Phase::paused);
  ASSERT_TRUE(manager.cancel_all_jobs(settings).has_value());
  // The worker flag is still set from above, so both flags hold the queue and jobs 3 and 4 stay
  // unpromoted.
  settings.local_ai_paused = true;
  ASSERT_TRUE(manager.enqueue_job(text_item(3), {}, settings).has_value());
  ASSERT_TRUE(manager.enqueue_job(text_item(4), {}, settings).has_value());
  // The setting has to be cleared along with the worker flag, since either one alone keeps the
  // manager paused.
  settings.local_ai_paused = false;
  auto resumed = manager.set_worker_paused(false, settings).value();
  // Jobs leave the queue in the order they came, so item 3 becomes active and item 4 makes up the
  // remaining length of 1.
  EXPECT_EQ(resumed.active_job->item_id, 3);
  EXPECT_EQ(resumed.active_job->phase, Phase::waiting_for_model);
  EXPECT_EQ(resumed.queue_length, 1u);
}

TEST_F(AnalysisQueue, ResumeDuringARunDoesNotStartTheSameJobAgain) {
  ASSERT_TRUE(manager.set_model_ready(true, settings).has_value());
  ASSERT_TRUE(manager.enqueue_job(text_item(1), {}, settings).has_value());
  ASSERT_TRUE(manager.take_next_job(settings).value().has_value());
  ASSERT_TRUE(manager.set_worker_paused(true, settings).has_value());
  auto resumed = manager.set_worker_paused(false, settings).value();
  // A job that was already taken must return to analyzing. Going back to waiting_for_model would
  // let the next take_next_job hand out the same job a second time.
  EXPECT_EQ(resumed.active_job->phase, Phase::analyzing);
  EXPECT_FALSE(manager.take_next_job(settings).value().has_value());
  EXPECT_FALSE(manager.complete_job(1, settings).value().active_job.has_value());
}

TEST_F(AnalysisQueue, CancelDropsAllAndALateCompletionOnlyPromotes) {
  ASSERT_TRUE(manager.set_model_ready(true, settings).has_value());
  ASSERT_TRUE(manager.enqueue_job(text_item(1), {}, settings).has_value());
  ASSERT_TRUE(manager.take_next_job(settings).has_value());
  ASSERT_TRUE(manager.enqueue_job(text_item(2), {}, settings).has_value());
  // Cancelling drops the running job 1 as well as the queued job 2. The run itself may still
  // report its end later, which the last check covers.
  auto cancelled = manager.cancel_all_jobs(settings).value();
  EXPECT_EQ(cancelled.queue_length, 0u);
  EXPECT_FALSE(cancelled.active_job.has_value());
  ASSERT_TRUE(manager.enqueue_job(text_item(3), {}, settings).has_value());  // active at once
  ASSERT_TRUE(manager.enqueue_job(text_item(4), {}, settings).has_value());
  // The cancelled run ends: job 3 is active and not job 1, so nothing moves.
  EXPECT_EQ(manager.complete_job(1, settings)->active_job->item_id, 3);
}

TEST_F(AnalysisQueue, UnloadClearsReadyAndStampsTheTime) {
  ASSERT_TRUE(manager.set_model_ready(true, settings).has_value());
  // This is 123 ms past midnight UTC on 1 January 2026, so the expected stamp also checks that
  // milliseconds are kept.
  clock.set_unix_ms(1'767'225'600'123);
  auto status = manager.mark_model_unloaded(settings).value();
  EXPECT_FALSE(status.model_ready);
  EXPECT_EQ(status.last_unloaded_at, "2026-01-01T00:00:00.123Z");
}

TEST_F(AnalysisQueue, PausedIsReportedWhenEitherFlagIsSet) {
  ASSERT_TRUE(manager.set_worker_paused(true, settings).has_value());
  EXPECT_TRUE(manager.cancel_all_jobs(settings)->paused);  // the worker flag alone
  // Clears the worker flag first, so that the next check rests on the setting alone.
  ASSERT_TRUE(manager.set_worker_paused(false, settings).has_value());
  settings.local_ai_paused = true;
  EXPECT_TRUE(manager.cancel_all_jobs(settings)->paused);  // the setting alone
}

TEST_F(AnalysisQueue, PoisonedMutexRefusesEveryOperation) {
  // Once the mutex counts as poisoned, these calls must return the Lock error instead of working
  // on state that may be half changed.
  manager.poison_for_test();
  EXPECT_EQ(manager.refresh_status(settings).error(), LocalAiStateError::Lock);
  EXPECT_EQ(manager.enqueue_job(text_item(1), {}, settings).error(), LocalAiStateError::Lock);
  EXPECT_EQ(manager.take_next_job(settings).error(), LocalAiStateError::Lock);
  EXPECT_EQ(manager.cancel_all_jobs(settings).error(), LocalAiStateError::Lock);
}

TEST(ImagePlan, FromStoredDimensions) {
  using Plan = std::optional<LocalAiImagePreprocess>;
  // A plan holds the longer side and the size to use for it. 4000x3000 gives 4000 cut to 768,
  // 500x300 stays at 500 because images are not enlarged, and 300x768 shows that height can be the
  // longer side. Missing, zero and negative widths give no plan, nor does 5,000,000,000, which
  // does not fit in 32 bits.
  const std::vector<std::tuple<std::optional<std::int64_t>, std::optional<std::int64_t>, Plan>> cases = {
      {4000, 3000, LocalAiImagePreprocess{4000, 768}},
      {500, 300, LocalAiImagePreprocess{500, 500}},
      {300, 768, LocalAiImagePreprocess{768, 768}},
      {0, 300, std::nullopt},
      {std::nullopt, 300, std::nullopt},
      {-5, 300, std::nullopt},
      {5'000'000'000, 300, std::nullopt},
  };
  // The failure message prints the width, with -1 standing for a missing one.
  for (const auto& [w, h, want] : cases) EXPECT_EQ(plan_image_preprocess(w, h), want) << w.value_or(-1);
}

}  // namespace
}  // namespace marlovent::ai
