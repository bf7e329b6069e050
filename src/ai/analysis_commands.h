/*
 * Declares the commands for local AI analysis, which share one AnalysisServices and answer with
 * either a value or an error string. Adding work and doing it are separate steps: the queue
 * functions report what was queued, and run_local_ai_analysis_jobs then works through the waiting
 * jobs on its caller's thread. The remaining commands read or change the runtime status.
 */
#pragma once

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <optional>
#include <string>

#include "ai/analysis_queue.h"
#include "ai/model_access.h"
#include "core/json.h"
#include "platform/processes.h"
#include "storage/clipboard_repository.h"
#include "storage/settings_repository.h"
#include "core/record_fields.h"

namespace marlovent::ai {

inline constexpr std::string_view kSettingsMessage = "設定を読み書きできませんでした";
inline constexpr std::string_view kItemNotFoundMessage = "履歴が見つかりませんでした";
inline constexpr std::string_view kItemReadMessage = "履歴を読み込めませんでした";
inline constexpr std::string_view kStateLockMessage = "ローカルAIの状態を更新できませんでした";
inline constexpr std::string_view kDisabledMessage = "ローカルAIはOFFです";
inline constexpr std::string_view kFailedRowMessage = "ローカルAI分析に失敗しました";
// Bounds a single drain so that a call on a long queue still ends. With 100 jobs waiting, at least
// 36 are left for a later call.
inline constexpr std::size_t kMaxJobsPerDrain = 64;

// The error side is display text rather than a code, so callers can show it but have no error kind
// to branch on.
template <class T>
using AiCommandResult = core::Expected<T, std::string>;

struct LocalAiQueueResult {
  std::uint64_t enqueued = 0;
  std::uint64_t analysis_count = 0;
  LocalAiStatus status;
};

// The pointer only selects the overload by type and is not read. The quoted keys are separate from
// the member names, so a member can be renamed without changing the JSON.
constexpr auto describe(const LocalAiQueueResult*) {
  return core::record(
      "LocalAiQueueResult",
      core::field("enqueued", &LocalAiQueueResult::enqueued),
      core::field("analysisCount", &LocalAiQueueResult::analysis_count),
      core::field("status", &LocalAiQueueResult::status));
}
core::Json to_json_value(const LocalAiQueueResult& result);

// The services every analysis command works with, built once by the setup.
struct AnalysisServices {
  // These members are references, so the objects behind them must outlive this struct; temp_root
  // is held by value.
  LocalAiManager& manager;
  LocalAiModelAccess& models;
  storage::ClipboardRepository& clipboard;
  storage::SettingsRepository& settings;
  platform::Processes& processes;
  core::Clock& clock;
  // The system's temporary folder; the prompt folder is made inside it.
  std::filesystem::path temp_root;
};

AiCommandResult<LocalAiStatus> get_local_ai_runtime_status(AnalysisServices& services);
AiCommandResult<LocalAiStatus> unload_local_ai_model(AnalysisServices& services);
AiCommandResult<LocalAiStatus> cancel_local_ai_processing(AnalysisServices& services);
AiCommandResult<LocalAiStatus> set_local_ai_paused(AnalysisServices& services, bool paused);
AiCommandResult<LocalAiAnalysisResponse> queue_local_ai_analysis(AnalysisServices& services, std::int64_t id,
                                                                 bool force);
AiCommandResult<LocalAiQueueResult> queue_auto_local_ai_analysis(AnalysisServices& services, std::uint64_t limit);

// Runs waiting jobs on the calling thread, at most 64; the last stored row.
AiCommandResult<std::optional<LocalAiAnalysisRecord>> run_local_ai_analysis_jobs(AnalysisServices& services);

}  // namespace marlovent::ai
