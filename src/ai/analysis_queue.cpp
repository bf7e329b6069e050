/*
 * Keeps the analysis queue as a small state machine behind one mutex: a deque of waiting jobs and
 * at most one active job. enqueue_job adds work, take_next_job marks the active job as analyzing
 * and hands out a copy, and complete_job or fail_job frees the slot and moves the next job up. The
 * guard is released between those calls, so status can be read while a job runs. Status answers
 * are built while the lock is still held, and a failed lock becomes LocalAiStateError::Lock.
 */
#include "ai/analysis_queue.h"

#include <limits>

#include "core/clock.h"
#include "core/time.h"

namespace marlovent::ai {

std::string_view phase_text(LocalAiJobPhase phase) { return core::word_of(phase); }

std::optional<LocalAiImagePreprocess> plan_image_preprocess(std::optional<std::int64_t> width,
                                                            std::optional<std::int64_t> height) {
  // Both sides must fit into 32 bits, or the cast below would cut the value.
  constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (!width || !height || *width <= 0 || *height <= 0 || *width > kMax || *height > kMax) return std::nullopt;
  auto long_edge = static_cast<std::uint32_t>(std::max(*width, *height));
  // The target never exceeds the original, so small images are not enlarged: 3000x2000 gives 3000
  // and 768, while 500x400 gives 500 and 500.
  return LocalAiImagePreprocess{long_edge, std::min(long_edge, kLocalAiImageMaxLongEdge)};
}

core::Json to_json_value(const LocalAiImagePreprocess& plan) { return core::encode_record(plan); }

core::Json to_json_value(const LocalAiJob& job) { return core::encode_record(job); }

core::Json to_json_value(const LocalAiAnalysisRecord& record) { return core::encode_record(record); }

core::Json to_json_value(const LocalAiStatus& status) { return core::encode_record(status); }

core::Json to_json_value(const LocalAiAnalysisResponse& response) { return core::encode_record(response); }

LocalAiManager::LocalAiManager(core::Clock& clock) : clock_(clock) {}

// Reads the state without locking, so the caller must hold the guard. A pause shows if either the
// queue's own flag or the settings ask for it.
LocalAiStatus LocalAiManager::snapshot(const State& state, const settings::AppSettings& settings) {
  LocalAiStatus status;
  status.enabled = settings.local_ai_enabled;
  status.paused = state.paused || settings.local_ai_paused;
  // The active job is not counted here: one running and two waiting jobs give a length of 2.
  status.queue_length = state.queue.size();
  if (state.active) status.active_job = state.active->job;
  status.model_ready = state.model_ready;
  status.unload_after_idle_minutes = settings.local_ai_unload_after_idle_minutes;
  status.pause_on_battery_enabled = settings.local_ai_pause_on_battery_enabled;
  status.pause_on_high_load_enabled = settings.local_ai_pause_on_high_load_enabled;
  status.last_unloaded_at = state.last_unloaded_at;
  return status;
}

// Moves the oldest waiting job into the free slot; it does nothing during a pause, with the slot
// taken or with an empty queue. The phase is set anew because the job may still say queued or
// paused.
void LocalAiManager::promote(State& state) {
  if (state.paused || state.active || state.queue.empty()) return;
  state.active = std::move(state.queue.front());
  state.queue.pop_front();
  state.active->job.phase = LocalAiJobPhase::waiting_for_model;
}

// Takes over the pause setting but, unlike set_worker_paused, leaves the job phases alone and
// moves no job up.
LocalAiStateResult<LocalAiStatus> LocalAiManager::refresh_status(const settings::AppSettings& settings) {
  auto guard = state_.lock();
  if (!guard) return std::unexpected(LocalAiStateError::Lock);
  (*guard)->paused = settings.local_ai_paused;
  return snapshot(**guard, settings);
}

LocalAiStateResult<LocalAiStatus> LocalAiManager::set_model_ready(bool ready, const settings::AppSettings& settings) {
  auto guard = state_.lock();
  if (!guard) return std::unexpected(LocalAiStateError::Lock);
  (*guard)->model_ready = ready;
  (*guard)->paused = settings.local_ai_paused;
  return snapshot(**guard, settings);
}

LocalAiStateResult<LocalAiStatus> LocalAiManager::mark_model_unloaded(const settings::AppSettings& settings) {
  // Read before locking, so that fetching and formatting the time does not lengthen the locked
  // section.
  auto now = core::now_rfc3339_ms(clock_);
  auto guard = state_.lock();
  if (!guard) return std::unexpected(LocalAiStateError::Lock);
  (*guard)->model_ready = false;
  (*guard)->last_unloaded_at = std::move(now);
  return snapshot(**guard, settings);
}

LocalAiStateResult<LocalAiStatus> LocalAiManager::set_worker_paused(bool paused,
                                                                    const settings::AppSettings& settings) {
  auto guard = state_.lock();
  if (!guard) return std::unexpected(LocalAiStateError::Lock);
  State& state = **guard;
  state.paused = paused;
  // A job whose model run is going on keeps its phase through a pause and a
  // resume: the run finishes and completes it, and a drain started after the
  // resume sees it running instead of starting it a second time.
  if (state.active && state.active->job.phase != LocalAiJobPhase::analyzing) {
    state.active->job.phase = paused ? LocalAiJobPhase::paused : LocalAiJobPhase::waiting_for_model;
  }
  // This has to come before promote, which gives the job it moves up its own phase; afterwards
  // that job is no longer in the queue.
  for (auto& queued : state.queue) queued.job.phase = paused ? LocalAiJobPhase::paused : LocalAiJobPhase::queued;
  // Has no effect on a pause. On a resume it fills a slot that was emptied while the pause kept
  // finish_job from moving a job up.
  promote(state);
  return snapshot(state, settings);
}

// A completed cached row is answered at once and leaves the queue untouched. Otherwise a new job
// waits in the deque if the queue is paused or busy, or else takes the active slot directly.
// Earlier jobs for the same item are not looked for, so two calls create two jobs.
LocalAiStateResult<LocalAiAnalysisResponse> LocalAiManager::enqueue_job(
    const ItemAnalysisBasics& item, const std::optional<LocalAiAnalysisRecord>& cached,
    const settings::AppSettings& settings) {
  if (!settings.local_ai_enabled) return std::unexpected(LocalAiStateError::Disabled);
  auto guard = state_.lock();
  if (!guard) return std::unexpected(LocalAiStateError::Lock);
  State& state = **guard;
  state.paused = settings.local_ai_paused;

  LocalAiJob job;
  job.item_id = item.id;
  job.item_kind = item.item_kind;
  job.image_preprocess = plan_image_preprocess(item.image_width, item.image_height);

  LocalAiAnalysisResponse response;
  // A row with another status, such as a failed one, does not count as a hit and leads to a new
  // job.
  if (cached && cached->status == "completed") {
    // Queue ids start at 1, so 0 marks an answer that has no job behind it.
    job.job_id = 0;
    job.phase = LocalAiJobPhase::cached;
    response.cache_hit = true;
    response.job = std::move(job);
    response.analysis = cached;
    response.status = snapshot(state, settings);
    return response;
  }

  job.job_id = state.next_job_id;
  // The counter stays at its largest value instead of wrapping round to 0, the id of cached
  // answers.
  if (state.next_job_id != std::numeric_limits<std::uint64_t>::max()) ++state.next_job_id;
  if (state.paused) {
    job.phase = LocalAiJobPhase::paused;
    // The job is copied into the queue, not moved, because the response below still needs it.
    state.queue.push_back({job, item.content_hash});
  } else if (state.active) {
    job.phase = LocalAiJobPhase::queued;
    state.queue.push_back({job, item.content_hash});
  } else {
    job.phase = LocalAiJobPhase::waiting_for_model;
    state.active = LocalAiQueuedJob{job, item.content_hash};
  }
  response.job = std::move(job);
  response.status = snapshot(state, settings);
  return response;
}

// An empty result means there is nothing to run now: the feature is off or paused, no job exists,
// the model is not ready, or the active job is already being run. A job that is handed out stays
// in the slot until it is finished or cancelled.
LocalAiStateResult<std::optional<LocalAiQueuedJob>> LocalAiManager::take_next_job(
    const settings::AppSettings& settings) {
  if (!settings.local_ai_enabled || settings.local_ai_paused) return std::optional<LocalAiQueuedJob>{};
  auto guard = state_.lock();
  if (!guard) return std::unexpected(LocalAiStateError::Lock);
  State& state = **guard;
  // Must be cleared before promote, which refuses to move a job while this flag is set.
  state.paused = false;
  promote(state);
  if (!state.active) return std::optional<LocalAiQueuedJob>{};
  if (!state.model_ready) {
    // A job another drain is running keeps its phase; only a waiting one is
    // told the model is missing.
    if (state.active->job.phase != LocalAiJobPhase::analyzing) {
      state.active->job.phase = LocalAiJobPhase::waiting_for_model;
    }
    return std::optional<LocalAiQueuedJob>{};
  }
  // Another caller already has this job. Handing it out again would run it twice, so this check
  // keeps the work to one job at a time.
  if (state.active->job.phase == LocalAiJobPhase::analyzing) return std::optional<LocalAiQueuedJob>{};
  state.active->job.phase = LocalAiJobPhase::analyzing;
  return std::optional<LocalAiQueuedJob>{*state.active};
}

LocalAiStateResult<LocalAiStatus> LocalAiManager::finish_job(std::uint64_t job_id,
                                                             const settings::AppSettings& settings) {
  auto guard = state_.lock();
  if (!guard) return std::unexpected(LocalAiStateError::Lock);
  State& state = **guard;
  // A late finish must not free a slot that now belongs to another job. If job 3 was cancelled and
  // job 4 is active, finishing 3 only returns the status.
  if (state.active && state.active->job.job_id != job_id) return snapshot(state, settings);
  state.active.reset();
  promote(state);
  return snapshot(state, settings);
}

LocalAiStateResult<LocalAiStatus> LocalAiManager::complete_job(std::uint64_t job_id,
                                                               const settings::AppSettings& settings) {
  return finish_job(job_id, settings);
}

LocalAiStateResult<LocalAiStatus> LocalAiManager::fail_job(std::uint64_t job_id,
                                                           const settings::AppSettings& settings) {
  return finish_job(job_id, settings);
}

// Forgets the active and waiting jobs but does not stop a run in progress. next_job_id is kept, so
// that finish_job can tell the old run from jobs added later.
LocalAiStateResult<LocalAiStatus> LocalAiManager::cancel_all_jobs(const settings::AppSettings& settings) {
  auto guard = state_.lock();
  if (!guard) return std::unexpected(LocalAiStateError::Lock);
  (*guard)->active.reset();
  (*guard)->queue.clear();
  return snapshot(**guard, settings);
}

void LocalAiManager::poison_for_test() {
  if (auto guard = state_.lock()) guard->poison();
}

}  // namespace marlovent::ai
