/*
 * Defines the data that passes through the local AI queue and the manager that owns the queue. An
 * item's basics become a job, which waits together with its content hash; a stored outcome is a
 * LocalAiAnalysisRecord, and a response joins job, cached record and status. The describe
 * functions set the JSON keys, and the to_json_value overloads encode the records. The manager
 * keeps no copy of the settings beyond a pause flag, so its status operations take the current
 * settings as an argument.
 */
#pragma once

#include <cstdint>
#include <deque>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/poisonable_mutex.h"
#include "history/item_records.h"
#include "settings/settings_records.h"
#include "core/record_fields.h"

namespace marlovent::core {
// A forward declaration is enough here because the manager holds the clock by reference.
class Clock;
}

namespace marlovent::ai {

// Every job, status and stored analysis row carries this tag; semantic search
// looks rows up under it too.
inline constexpr std::string_view LOCAL_AI_SAFETY_MODEL_VERSION = "marlovent-local-ai-safety-v1";
// In pixels. It is a ceiling for the planned long edge, not a size that smaller images are brought
// up to.
inline constexpr std::uint32_t kLocalAiImageMaxLongEdge = 768;

// In the manager, a held job is queued, paused, waiting_for_model or analyzing. cached appears
// only on a job in a response, and completed and failed are not set there, because a finished job
// is dropped from the slot.
enum class LocalAiJobPhase { queued, paused, waiting_for_model, analyzing, completed, failed, cached };
constexpr auto describe(const LocalAiJobPhase*) {
  // The number 7 is the length of the list, so a new phase needs both its own entry and a higher
  // count. These words are the outward form of a phase, and changing one changes what readers of
  // the JSON receive.
  return core::words<LocalAiJobPhase, 7>("LocalAiJobPhase", {{{LocalAiJobPhase::queued, "queued"}, {LocalAiJobPhase::paused, "paused"}, {LocalAiJobPhase::waiting_for_model, "waiting_for_model"}, {LocalAiJobPhase::analyzing, "analyzing"}, {LocalAiJobPhase::completed, "completed"}, {LocalAiJobPhase::failed, "failed"}, {LocalAiJobPhase::cached, "cached"}}});
}
std::string_view phase_text(LocalAiJobPhase phase);

// Equal values mean that the image keeps its size; a smaller target means that it is to be
// reduced.
struct LocalAiImagePreprocess {
  std::uint32_t original_long_edge = 0;
  std::uint32_t target_long_edge = 0;
  friend bool operator==(const LocalAiImagePreprocess&, const LocalAiImagePreprocess&) = default;
};

constexpr auto describe(const LocalAiImagePreprocess*) {
  return core::record(
      "LocalAiImagePreprocess",
      core::field("originalLongEdge", &LocalAiImagePreprocess::original_long_edge),
      core::field("targetLongEdge", &LocalAiImagePreprocess::target_long_edge));
}

// The down-scaling plan from the stored dimensions alone; none when either is
// missing, zero or too large for 32 bits.
std::optional<LocalAiImagePreprocess> plan_image_preprocess(std::optional<std::int64_t> width,
                                                            std::optional<std::int64_t> height);

struct LocalAiJob {
  // Stays 0 for a job answered from the cache, which never enters the queue.
  std::uint64_t job_id = 0;
  std::int64_t item_id = 0;
  history::ClipboardItemKind item_kind = history::ClipboardItemKind::text;
  LocalAiJobPhase phase = LocalAiJobPhase::queued;
  std::string model_version{LOCAL_AI_SAFETY_MODEL_VERSION};
  // Depends on the stored dimensions alone, so an image job can also be without a plan.
  std::optional<LocalAiImagePreprocess> image_preprocess;
};

constexpr auto describe(const LocalAiJob*) {
  return core::record(
      "LocalAiJob",
      core::field("jobId", &LocalAiJob::job_id),
      core::field("itemId", &LocalAiJob::item_id),
      core::field("itemKind", &LocalAiJob::item_kind),
      core::field("phase", &LocalAiJob::phase),
      core::field("modelVersion", &LocalAiJob::model_version),
      core::field("imagePreprocess", &LocalAiJob::image_preprocess));
}

// The hash travels with the job so that its result lands under the content
// the job was made for, even if the item changed meanwhile.
struct LocalAiQueuedJob {
  LocalAiJob job;
  std::string content_hash;
};

// The few item columns an analysis job needs.
struct ItemAnalysisBasics {
  std::int64_t id = 0;
  history::ClipboardItemKind item_kind = history::ClipboardItemKind::text;
  std::string content_hash;
  // Kept signed and optional, as stored; plan_image_preprocess checks the range before it narrows
  // them to 32 bits.
  std::optional<std::int64_t> image_width;
  std::optional<std::int64_t> image_height;
};

// One analysis outcome, tied to the content hash and model version as well as to the item, so that
// a result can be told apart from one for changed content.
struct LocalAiAnalysisRecord {
  std::int64_t item_id = 0;
  std::string content_hash;
  std::string model_version;
  // Plain text rather than a LocalAiJobPhase. enqueue_job compares it with the exact word
  // "completed" to decide whether the row can be reused.
  std::string status;
  std::optional<std::string> label;
  std::optional<std::string> summary;
  std::vector<std::string> keywords;
  std::optional<std::string> error_message;
  std::optional<std::string> completed_at;
  std::optional<std::string> search_text;
  std::optional<std::string> reason;
  std::optional<double> confidence;
  bool indexable = true;
  std::optional<std::string> prompt_version;
  std::string updated_at;
};

// A member shows up in the JSON only if it has an entry here, so a new field needs a line in this
// list too.
constexpr auto describe(const LocalAiAnalysisRecord*) {
  return core::record(
      "LocalAiAnalysisRecord",
      core::field("itemId", &LocalAiAnalysisRecord::item_id),
      core::field("contentHash", &LocalAiAnalysisRecord::content_hash),
      core::field("modelVersion", &LocalAiAnalysisRecord::model_version),
      core::field("status", &LocalAiAnalysisRecord::status),
      core::field("label", &LocalAiAnalysisRecord::label),
      core::field("summary", &LocalAiAnalysisRecord::summary),
      core::field("keywords", &LocalAiAnalysisRecord::keywords),
      core::field("errorMessage", &LocalAiAnalysisRecord::error_message),
      core::field("completedAt", &LocalAiAnalysisRecord::completed_at),
      core::field("searchText", &LocalAiAnalysisRecord::search_text),
      core::field("reason", &LocalAiAnalysisRecord::reason),
      core::field("confidence", &LocalAiAnalysisRecord::confidence),
      core::field("indexable", &LocalAiAnalysisRecord::indexable),
      core::field("promptVersion", &LocalAiAnalysisRecord::prompt_version),
      core::field("updatedAt", &LocalAiAnalysisRecord::updated_at));
}

// A copy of one moment, partly from the queue state and partly from the settings passed to the
// call. Changing it has no effect on the manager.
struct LocalAiStatus {
  bool enabled = false;
  bool paused = false;
  std::uint64_t queue_length = 0;
  std::optional<LocalAiJob> active_job;
  bool model_ready = false;
  std::uint32_t unload_after_idle_minutes = 0;
  bool pause_on_battery_enabled = true;
  bool pause_on_high_load_enabled = true;
  // Held in memory only, so it is empty until the first unload after the manager was created.
  std::optional<std::string> last_unloaded_at;
};

// The fixed parts (manual execution, one low-priority worker, the model and
// image bounds of this build) travel with the status so the page shows them.
constexpr auto describe(const LocalAiStatus*) {
  // The computed entries have no member behind them. modelStatus comes from model_ready alone, so
  // false reads as not_downloaded whatever the reason the model is not ready.
  return core::record(
      "LocalAiStatus",
      core::field("enabled", &LocalAiStatus::enabled),
      core::computed("executionMode", +[](const LocalAiStatus&) { return std::string("manual"); }),
      core::field("paused", &LocalAiStatus::paused),
      core::field("queueLength", &LocalAiStatus::queue_length),
      core::field("activeJob", &LocalAiStatus::active_job),
      core::computed("modelStatus",
                     +[](const LocalAiStatus& s) { return std::string(s.model_ready ? "ready" : "not_downloaded"); }),
      core::computed("modelVersion", +[](const LocalAiStatus&) { return std::string(LOCAL_AI_SAFETY_MODEL_VERSION); }),
      core::computed("workerPriority", +[](const LocalAiStatus&) { return std::string("low"); }),
      core::computed("maxConcurrentJobs", +[](const LocalAiStatus&) { return std::uint32_t{1}; }),
      core::computed("imageMaxLongEdge", +[](const LocalAiStatus&) { return kLocalAiImageMaxLongEdge; }),
      core::field("unloadAfterIdleMinutes", &LocalAiStatus::unload_after_idle_minutes),
      core::field("pauseOnBatteryEnabled", &LocalAiStatus::pause_on_battery_enabled),
      core::field("pauseOnHighLoadEnabled", &LocalAiStatus::pause_on_high_load_enabled),
      core::field("lastUnloadedAt", &LocalAiStatus::last_unloaded_at));
}

// On a cache hit both job and analysis are set, the job with phase cached. On a miss analysis
// stays empty, because the work has only been queued.
struct LocalAiAnalysisResponse {
  bool cache_hit = false;
  std::optional<LocalAiJob> job;
  std::optional<LocalAiAnalysisRecord> analysis;
  LocalAiStatus status;
};

constexpr auto describe(const LocalAiAnalysisResponse*) {
  return core::record(
      "LocalAiAnalysisResponse",
      core::field("cacheHit", &LocalAiAnalysisResponse::cache_hit),
      core::field("job", &LocalAiAnalysisResponse::job),
      core::field("analysis", &LocalAiAnalysisResponse::analysis),
      core::field("status", &LocalAiAnalysisResponse::status));
}

// Disabled comes from enqueue_job only; take_next_job answers a disabled feature with an empty
// result instead of an error.
enum class LocalAiStateError { Lock, Disabled };

template <class T>
using LocalAiStateResult = core::Expected<T, LocalAiStateError>;

core::Json to_json_value(const LocalAiImagePreprocess& plan);
core::Json to_json_value(const LocalAiJob& job);
core::Json to_json_value(const LocalAiAnalysisRecord& record);
core::Json to_json_value(const LocalAiStatus& status);
core::Json to_json_value(const LocalAiAnalysisResponse& response);

// The in-memory analysis queue: the jobs waiting, the one active job and the
// flags the status reports. It runs nothing itself; the commands drain it on
// their own threads.
class LocalAiManager {
 public:
  // The clock is kept by reference and must outlive the manager.
  explicit LocalAiManager(core::Clock& clock);

  LocalAiStateResult<LocalAiStatus> refresh_status(const settings::AppSettings& settings);
  LocalAiStateResult<LocalAiStatus> set_model_ready(bool ready, const settings::AppSettings& settings);
  LocalAiStateResult<LocalAiStatus> mark_model_unloaded(const settings::AppSettings& settings);
  LocalAiStateResult<LocalAiStatus> set_worker_paused(bool paused, const settings::AppSettings& settings);
  // The manager reads no storage and does not compare hashes, so the caller must pass a cached row
  // that belongs to the item's current content, or none to get a new job.
  LocalAiStateResult<LocalAiAnalysisResponse> enqueue_job(const ItemAnalysisBasics& item,
                                                          const std::optional<LocalAiAnalysisRecord>& cached,
                                                          const settings::AppSettings& settings);
  // Each job taken here must be given back through complete_job or fail_job. Until then, or until
  // cancel_all_jobs, the slot stays occupied and further calls return nothing.
  LocalAiStateResult<std::optional<LocalAiQueuedJob>> take_next_job(const settings::AppSettings& settings);
  // Completing and failing have the same effect on the queue. The result or error is not passed
  // in, so storing it is up to the caller.
  LocalAiStateResult<LocalAiStatus> complete_job(std::uint64_t job_id, const settings::AppSettings& settings);
  LocalAiStateResult<LocalAiStatus> fail_job(std::uint64_t job_id, const settings::AppSettings& settings);
  LocalAiStateResult<LocalAiStatus> cancel_all_jobs(const settings::AppSettings& settings);

  // Tests poison the mutex to see every operation refuse.
  void poison_for_test();

 private:
  // Holds the manager's own changing data in one place, so that it can be reached only through the
  // guard of state_.
  struct State {
    std::deque<LocalAiQueuedJob> queue;
    // Occupied while the job waits for the model as well as while it runs; the phase tells the two
    // apart.
    std::optional<LocalAiQueuedJob> active;
    std::optional<std::string> last_unloaded_at;
    std::uint64_t next_job_id = 1;
    // The last pause value received. It is kept here because promote sees only the state and not
    // the settings.
    bool paused = false;
    bool model_ready = false;
  };

  // This helper and promote work on a state that is already locked and must be called with the
  // guard held.
  static LocalAiStatus snapshot(const State& state, const settings::AppSettings& settings);
  static void promote(State& state);
  // Takes the lock itself, so it must be called without holding a guard.
  LocalAiStateResult<LocalAiStatus> finish_job(std::uint64_t job_id, const settings::AppSettings& settings);

  core::Clock& clock_;
  core::PoisonableMutex<State> state_;
};

}  // namespace marlovent::ai
