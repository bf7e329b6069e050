#pragma once

// The background worker of input rescue: captures the focused field at the
// configured interval and on every trigger, marks likely-lost groups,
// saves and prunes, and falls back to screen OCR for chosen applications.

#include <chrono>
#include <cstdint>
#include "core/expected.h"
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/clock.h"
#include "rescue/field_capture.h"
#include "rescue/snapshot_request.h"
#include "rescue/trigger_channel.h"
#include "settings/settings_records.h"
#include "storage/clipboard_repository.h"
#include "storage/settings_repository.h"

namespace marlovent::rescue {

inline constexpr std::string_view WORK_SNAPSHOT_WORKER_THREAD_NAME = "marlovent-work-snapshot-worker";
inline constexpr std::uint64_t WORK_SNAPSHOT_MEGABYTE = 1'048'576;
// What the worker waits for one capture of each kind.
inline constexpr std::uint64_t WORKER_FOCUSED_CAPTURE_TIMEOUT_MS = 700;
inline constexpr std::uint64_t WORKER_SCREEN_OCR_TIMEOUT_MS = 5000;
// Text fields left since the last step that one step reads at most.
inline constexpr std::size_t WORKER_LEFT_FIELDS_PER_STEP = 4;

struct WorkSnapshotCaptureConfig {
  bool enabled = true;
  std::chrono::milliseconds interval{5000};
  std::uint64_t min_content_chars = 10;
  std::uint32_t retention_days = 7;
  std::uint64_t storage_budget = 500 * WORK_SNAPSHOT_MEGABYTE;
  std::vector<std::string> excluded_apps;
  bool screen_ocr_enabled = false;
  std::chrono::milliseconds screen_ocr_interval{60'000};
  std::uint32_t screen_ocr_retention_days = 1;
  std::uint64_t screen_ocr_storage_budget = 50 * WORK_SNAPSHOT_MEGABYTE;
  std::vector<std::string> screen_ocr_included_apps;
  friend bool operator==(const WorkSnapshotCaptureConfig&, const WorkSnapshotCaptureConfig&) = default;
};

// The settings with every number clamped to what the worker accepts.
WorkSnapshotCaptureConfig capture_config_from(const settings::InputRescueSettings& settings);
// What a cycle uses when the settings cannot be read.
WorkSnapshotCaptureConfig default_capture_config();
WorkSnapshotCaptureConfig load_work_snapshot_capture_config(storage::SettingsRepository& settings);

// Lives in the worker thread only; empty at start.
struct WorkSnapshotWorkerState {
  std::optional<std::int64_t> marked_group;
  std::optional<PreviousCapture> previous;
  std::optional<core::Mono> last_screen_ocr;
  // Whether the accessibility API tells of changes to the focused field
  // (platform::A11y::listen_for_changes); set by the worker's start.
  bool changes_told = false;
  // When the running interval wait ends; none while an interval capture
  // waits for a change to be told.
  std::optional<core::Mono> interval_due;
  // Reads of the focused field that timed out one after another.
  std::uint32_t timed_out_in_a_row = 0;
};

storage::RepositoryResult<void> save_captured_work_snapshot(storage::ClipboardRepository& repository,
                                                            WorkSnapshotWorkerState& state,
                                                            BuiltWorkSnapshotRequest built);

// One capture step; false when the focused field's read timed out, so that
// what it would have read is still unknown.
bool run_work_snapshot_capture_step(storage::ClipboardRepository& repository, WorkSnapshotWorkerState& state,
                                    WorkSnapshotCapturer& capturer, WorkSnapshotCaptureReason reason,
                                    const WorkSnapshotCaptureConfig& config);

// Whether an interval capture waits for the accessibility API to tell of a
// change, rather than running every interval. A capture of an unchanged
// field is never saved again, so waiting loses nothing; screen OCR sees
// what the API does not tell of, and keeps the plain interval.
bool interval_waits_for_change(const WorkSnapshotCaptureConfig& config, bool changes_told);

// When to read again after `timed_out_in_a_row` reads timed out one after
// another while interval captures wait for changes: the interval, doubled
// for each further time-out, at most 16 times. A reader whose bus does not
// answer is then not started anew every interval.
std::optional<core::Mono> timed_out_read_retry(const WorkSnapshotCaptureConfig& config, core::Mono now,
                                               std::uint32_t timed_out_in_a_row);

// Until when a cycle waits for a trigger: the interval from `now`; none
// when it cannot be represented, or while input rescue is off, since the
// interval would capture nothing then. Switching it on wakes the worker
// (`wake_work_snapshot_worker`).
std::optional<core::Mono> capture_wait_deadline(const WorkSnapshotCaptureConfig& config, core::Mono now);

// One wait and the captures it leads to: the next trigger or the interval,
// then every trigger already queued. False once the channel is closed.
// While interval captures wait for a change, the interval starts at the
// first change told after a capture, and without one the wait has no end.
bool run_work_snapshot_cycle(storage::ClipboardRepository& repository, storage::SettingsRepository& settings,
                             WorkSnapshotCapturer& capturer, WorkSnapshotTriggerChannel& channel,
                             WorkSnapshotWorkerState& state, std::stop_token stop);

// Starts a thread named `name` running `body`; the text of a failure.
using SpawnWorkSnapshotThread =
    std::function<core::Expected<void, std::string>(std::string name, std::function<void(std::stop_token)> body)>;

// Once per process while a worker runs: installs the trigger channel,
// starts the foreground and focus hook thread, then the worker thread. A
// worker thread that cannot be started is the error.
core::Expected<void, std::string> start_work_snapshot_worker(std::shared_ptr<storage::ClipboardRepository> repository,
                                                            std::shared_ptr<storage::SettingsRepository> settings,
                                                            std::shared_ptr<WorkSnapshotCapturer> capturer,
                                                            const SpawnWorkSnapshotThread& spawn);

}  // namespace marlovent::rescue
