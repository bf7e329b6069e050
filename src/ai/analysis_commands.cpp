/*
 * Carries out the local AI commands by moving jobs between the manager's queue and the result rows
 * in the clipboard store. A command works from settings just read or just stored, and those that
 * queue or run jobs first tell the manager whether the model is ready. Queued work is drained
 * within the same call: run_local_ai_analysis_jobs takes a job, analyses it, stores its row and
 * releases it before taking the next. Errors from the settings, the store and the manager are
 * turned into fixed messages on the way out.
 */
#include "ai/analysis_commands.h"

#include "ai/analysis_cache.h"
#include "ai/analysis_rules.h"
#include "ai/indexing_prompt.h"
#include "ai/llama_runner.h"
#include "history/item_detail.h"
#include "settings/load_settings.h"
#include "settings/switch_settings.h"

namespace marlovent::ai {

namespace {

using storage::ClipboardRepositoryError;

// Every state error other than Disabled gets the lock message.
std::string state_message(LocalAiStateError error) {
  return std::string(error == LocalAiStateError::Disabled ? kDisabledMessage : kStateLockMessage);
}

// Only a missing item is told apart; all other store errors, failed writes among them, share one
// message and their details go no further.
std::string store_message(const ClipboardRepositoryError& error) {
  return std::string(error.kind() == ClipboardRepositoryError::Kind::NotFound ? kItemNotFoundMessage
                                                                             : kItemReadMessage);
}

AiCommandResult<settings::AppSettings> read_settings(AnalysisServices& services) {
  auto loaded = settings::load_settings(services.settings);
  if (!loaded) return std::unexpected(std::string(kSettingsMessage));
  return *loaded;
}

// Brings the manager's results to the error type of the commands, so that one kind of check serves
// both.
template <class T>
AiCommandResult<T> from_state(LocalAiStateResult<T> result) {
  if (!result) return std::unexpected(state_message(result.error()));
  return std::move(*result);
}

// Asks the model store anew on every call, so a model installed or removed between two jobs is
// noticed at the next one. The status it returns is the manager's after the change.
AiCommandResult<LocalAiStatus> sync_local_ai_model_ready(AnalysisServices& services,
                                                         const settings::AppSettings& settings) {
  auto ready = services.models.model_ready();
  if (!ready) return std::unexpected(ready.error());
  return from_state(services.manager.set_model_ready(*ready, settings));
}

// Reads the settings again because a drain may have run since the caller read its own copy.
AiCommandResult<LocalAiStatus> refreshed_status(AnalysisServices& services) {
  auto settings = read_settings(services);
  if (!settings) return std::unexpected(settings.error());
  return from_state(services.manager.refresh_status(*settings));
}

// The key comes from the job, so the row belongs to the content hash the job was queued with, even
// if the item has changed since.
AnalysisCacheWrite row_for(const LocalAiQueuedJob& job, std::string status) {
  AnalysisCacheWrite write;
  write.item_id = job.job.item_id;
  write.content_hash = job.content_hash;
  write.model_version = job.job.model_version;
  write.status = std::move(status);
  return write;
}

// Stored as completed, not failed, so the candidate listing passes over this content for the model
// version. The confidence is 1.0 because the user decided it and nothing was estimated.
AnalysisCacheWrite user_excluded_row(const LocalAiQueuedJob& job) {
  AnalysisCacheWrite write = row_for(job, "completed");
  write.label = "other";
  write.summary = std::string(kExcludedSummary);
  write.search_text = std::string(kExcludedSearchText);
  write.reason = "User excluded this item from AI indexing";
  write.confidence = 1.0;
  write.indexable = false;
  write.prompt_version = std::string(LOCAL_AI_INDEXING_PROMPT_VERSION);
  return write;
}

// Used with or without a model answer, so the prompt version is recorded for rows made by the
// rules alone too.
AnalysisCacheWrite analysed_row(const LocalAiQueuedJob& job, LocalAiIndexingAnalysis analysis) {
  AnalysisCacheWrite write = row_for(job, "completed");
  write.label = std::move(analysis.label);
  write.summary = std::move(analysis.summary);
  write.keywords = std::move(analysis.keywords);
  write.search_text = std::move(analysis.search_text);
  write.reason = std::move(analysis.reason);
  write.confidence = analysis.confidence;
  write.indexable = analysis.indexable;
  write.prompt_version = std::string(LOCAL_AI_INDEXING_PROMPT_VERSION);
  return write;
}

// The model's answer for one item, or none: a missing runtime or model and
// every failed run leave the item to the rules, silently.
std::optional<std::string> model_output(AnalysisServices& services, const std::string& prompt) {
  auto executable = services.models.installed_llama_cli_path();
  if (!executable) return std::nullopt;
  auto model = services.models.ready_model_file_path();
  if (!model) return std::nullopt;
  auto output = run_timed_llama_cli(services.processes, services.clock, services.temp_root, "indexing", *executable,
                                    *model, prompt, kIndexingProfile);
  if (!output) return std::nullopt;
  return *output;
}

// Analyses one taken job and stores its row.
storage::RepositoryResult<LocalAiAnalysisRecord> analyse_job(AnalysisServices& services, const LocalAiQueuedJob& job,
                                                             const settings::AppSettings& settings) {
  // Looked up when the job runs, not when it is queued, so an exclusion set in between still
  // counts. It comes before the item's detail is read and before any model run.
  auto override_row = get_local_ai_user_override(services.clipboard, job.job.item_id);
  if (!override_row) return std::unexpected(std::move(override_row.error()));
  if (*override_row && (*override_row)->exclude_from_ai) {
    return upsert_local_ai_analysis_cache(services.clipboard, user_excluded_row(job));
  }
  auto detail = history::get_clipboard_item_detail(services.clipboard, job.job.item_id);
  if (!detail) return std::unexpected(std::move(detail.error()));
  // Worked out for every job, as build_indexing_analysis needs it whether or not the model
  // answers.
  const RuleBasedDescription description = describe_history_item_ja(*detail, job.job.image_preprocess);
  std::optional<std::string> output;
  // Without a prompt the model is not started and the output stays none.
  if (auto prompt = build_indexing_prompt(*detail, settings)) output = model_output(services, *prompt);
  return upsert_local_ai_analysis_cache(services.clipboard,
                                        analysed_row(job, build_indexing_analysis(*detail, settings, description, output)));
}

}  // namespace

core::Json to_json_value(const LocalAiQueueResult& result) { return core::encode_record(result); }

// Returns the last row stored, or none when there was no job to take. After kMaxJobsPerDrain jobs
// it stops and leaves the rest in the queue.
AiCommandResult<std::optional<LocalAiAnalysisRecord>> run_local_ai_analysis_jobs(AnalysisServices& services) {
  std::optional<LocalAiAnalysisRecord> last;
  for (std::size_t done = 0; done < kMaxJobsPerDrain; ++done) {
    // Read once per job, so a change of settings during a long drain applies from the next job on.
    auto settings = read_settings(services);
    if (!settings) return std::unexpected(settings.error());
    if (auto synced = sync_local_ai_model_ready(services, *settings); !synced) return std::unexpected(synced.error());
    auto taken = from_state(services.manager.take_next_job(*settings));
    if (!taken) return std::unexpected(taken.error());
    if (!*taken) return last;
    const LocalAiQueuedJob& job = **taken;

    auto stored = analyse_job(services, job, *settings);
    // The job leaves the active slot whatever happens next: with settings
    // that cannot be read again, the ones this job started with stand in,
    // so that no job is left "analyzing" with nobody running it.
    auto after = read_settings(services);
    const settings::AppSettings& finish_settings = after ? *after : *settings;
    // The failed row is a best effort and its result is ignored, since the job must be released
    // even when the store refuses writes. The drain then ends with an error; rows of earlier jobs
    // stay stored, and jobs not yet taken stay queued.
    if (!stored) {
      AnalysisCacheWrite failed = row_for(job, "failed");
      failed.error_message = std::string(kFailedRowMessage);
      (void)upsert_local_ai_analysis_cache(services.clipboard, failed);
      if (auto released = from_state(services.manager.fail_job(job.job.job_id, finish_settings)); !released) {
        return std::unexpected(released.error());
      }
      if (!after) return std::unexpected(after.error());
      return std::unexpected(store_message(stored.error()));
    }
    // Released only after its row is stored, so a job that counts as complete has a result to
    // read.
    if (auto released = from_state(services.manager.complete_job(job.job.job_id, finish_settings)); !released) {
      return std::unexpected(released.error());
    }
    // The row is kept and the job released by now; only the next round is given up.
    if (!after) return std::unexpected(after.error());
    last = std::move(*stored);
  }
  return last;
}

AiCommandResult<LocalAiStatus> get_local_ai_runtime_status(AnalysisServices& services) {
  auto settings = read_settings(services);
  if (!settings) return std::unexpected(settings.error());
  // More than a read: the manager's model-ready state is brought up to date on the way.
  return sync_local_ai_model_ready(services, *settings);
}

AiCommandResult<LocalAiStatus> unload_local_ai_model(AnalysisServices& services) {
  auto settings = read_settings(services);
  if (!settings) return std::unexpected(settings.error());
  return from_state(services.manager.mark_model_unloaded(*settings));
}

AiCommandResult<LocalAiStatus> cancel_local_ai_processing(AnalysisServices& services) {
  auto settings = read_settings(services);
  if (!settings) return std::unexpected(settings.error());
  return from_state(services.manager.cancel_all_jobs(*settings));
}

AiCommandResult<LocalAiStatus> set_local_ai_paused(AnalysisServices& services, bool paused) {
  // Saved before the manager is told, so a failed save leaves the running state as it was.
  auto settings = settings::store_local_ai_paused(services.settings, paused);
  if (!settings) return std::unexpected(std::string(kSettingsMessage));
  auto status = from_state(services.manager.set_worker_paused(paused, *settings));
  // Pausing ends here. Resuming goes on to work off what had gathered in the queue, and so needs a
  // fresh status at the end.
  if (!status || paused) return status;
  if (auto synced = sync_local_ai_model_ready(services, *settings); !synced) return std::unexpected(synced.error());
  if (auto drained = run_local_ai_analysis_jobs(services); !drained) return std::unexpected(drained.error());
  return refreshed_status(services);
}

AiCommandResult<LocalAiAnalysisResponse> queue_local_ai_analysis(AnalysisServices& services, std::int64_t id,
                                                                 bool force) {
  auto settings = read_settings(services);
  if (!settings) return std::unexpected(settings.error());
  if (auto synced = sync_local_ai_model_ready(services, *settings); !synced) return std::unexpected(synced.error());
  auto basics = get_item_analysis_basics(services.clipboard, id);
  if (!basics) return std::unexpected(store_message(basics.error()));
  std::optional<LocalAiAnalysisRecord> cached;
  // With force the lookup is skipped and the manager gets no cached row to answer from.
  if (!force) {
    auto row = get_local_ai_analysis_cache(services.clipboard, id, basics->content_hash, LOCAL_AI_SAFETY_MODEL_VERSION);
    if (!row) return std::unexpected(store_message(row.error()));
    cached = std::move(*row);
  }
  auto response = from_state(services.manager.enqueue_job(*basics, cached, *settings));
  // A cache hit is returned as it stands, without a drain.
  if (!response || response->cache_hit) return response;
  auto drained = run_local_ai_analysis_jobs(services);
  if (!drained) return std::unexpected(drained.error());
  auto status = refreshed_status(services);
  if (!status) return std::unexpected(status.error());
  response->analysis = std::move(*drained);
  response->status = std::move(*status);
  return response;
}

// Adds work only when the feature is on, not paused and idle. Otherwise it answers with the
// current status and zero counts, so repeated calls do not pile up jobs.
AiCommandResult<LocalAiQueueResult> queue_auto_local_ai_analysis(AnalysisServices& services, std::uint64_t limit) {
  auto settings = read_settings(services);
  if (!settings) return std::unexpected(settings.error());
  auto status = sync_local_ai_model_ready(services, *settings);
  if (!status) return std::unexpected(status.error());
  LocalAiQueueResult result;
  if (!settings->local_ai_enabled || settings->local_ai_paused || status->active_job || status->queue_length > 0) {
    result.status = std::move(*status);
    return result;
  }
  auto candidates = list_auto_analysis_candidates(services.clipboard, LOCAL_AI_SAFETY_MODEL_VERSION, limit);
  if (!candidates) return std::unexpected(store_message(candidates.error()));
  for (const auto& basics : *candidates) {
    // The listing leaves out completed content but not failed rows; any row found is handed on for
    // the manager to judge.
    auto row = get_local_ai_analysis_cache(services.clipboard, basics.id, basics.content_hash,
                                           LOCAL_AI_SAFETY_MODEL_VERSION);
    if (!row) return std::unexpected(store_message(row.error()));
    auto answer = from_state(services.manager.enqueue_job(basics, *row, *settings));
    if (!answer) return std::unexpected(answer.error());
    // Hits are not counted: three candidates with one hit give 2.
    if (!answer->cache_hit) ++result.enqueued;
  }
  if (result.enqueued > 0) {
    auto drained = run_local_ai_analysis_jobs(services);
    if (!drained) return std::unexpected(drained.error());
    result.analysis_count = drained->has_value() ? 1 : 0;
  }
  // Taken after the drain, so the status shows the queue as the drain left it.
  auto refreshed = refreshed_status(services);
  if (!refreshed) return std::unexpected(refreshed.error());
  result.status = std::move(*refreshed);
  return result;
}

}  // namespace marlovent::ai
