#include "rescue/capture_worker.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <variant>

#include "privacy/app_keys.h"
#include "rescue/snapshot_prune.h"
#include "settings/load_settings.h"

namespace marlovent::rescue {

namespace {

std::atomic<bool>& hook_started() {
  static std::atomic<bool> started{false};
  return started;
}

std::chrono::milliseconds seconds_clamped(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
  return std::chrono::seconds(std::clamp(value, low, high));
}

bool may_fall_back_to_screen_ocr(const WorkSnapshotWorkerState& state, const WorkSnapshotCaptureConfig& config,
                                 WorkSnapshotSkipReason skip, const WorkSnapshotCaptureResult& result, core::Mono now) {
  if (!config.screen_ocr_enabled || config.screen_ocr_included_apps.empty()) return false;
  if (skip != WorkSnapshotSkipReason::NotCaptured && skip != WorkSnapshotSkipReason::NoContent &&
      skip != WorkSnapshotSkipReason::TooShort) {
    return false;
  }
  if (result.failure_reason && (*result.failure_reason == capture_failure::kPasswordField ||
                                *result.failure_reason == capture_failure::kExcludedWindow ||
                                *result.failure_reason == capture_failure::kExcludedSourceApp)) {
    return false;
  }
  const auto listed = [&](const std::vector<std::string>& list) {
    return (result.app_key && privacy::app_key_list_contains(*result.app_key, list)) ||
           (result.app_name && privacy::app_key_list_contains(*result.app_name, list));
  };
  if (listed(config.excluded_apps) || !listed(config.screen_ocr_included_apps)) return false;
  if (!state.last_screen_ocr) return true;
  const auto since = std::chrono::nanoseconds(now.ns - state.last_screen_ocr->ns);
  return since >= config.screen_ocr_interval;
}

void run_screen_ocr_fallback(storage::ClipboardRepository& repository, WorkSnapshotWorkerState& state,
                             WorkSnapshotCapturer& capturer, const WorkSnapshotCaptureConfig& config) {
  // Recorded before capturing, so a capture that times out still spaces
  // out the next attempt.
  state.last_screen_ocr = capturer.platform().clock.mono();
  WorkSnapshotCaptureResult result = capturer.capture_screen_ocr_with_timeout(WORKER_SCREEN_OCR_TIMEOUT_MS);
  auto built = build_work_snapshot_request(std::move(result), WorkSnapshotCaptureReason::ScreenOcr, state.previous,
                                           config.excluded_apps, config.min_content_chars);
  auto* request = std::get_if<BuiltWorkSnapshotRequest>(&built);
  if (request == nullptr) return;
  if (!save_captured_work_snapshot(repository, state, std::move(*request))) return;
  (void)prune_work_snapshots_for_capture_reason(repository, WorkSnapshotCaptureReason::ScreenOcr,
                                                config.screen_ocr_retention_days, config.screen_ocr_storage_budget);
}

// Foreground changes and focus moves of every process but ours become
// triggers, until stop is asked.
void work_snapshot_win_event_hook_thread(platform::Platform platform, std::stop_token stop) {
  auto hook = platform.hooks.install_win_events();
  if (!hook) {
    hook_started().store(false);
    return;
  }
  std::stop_callback wake(stop, [&] { (*hook)->wake(); });
  const std::uint32_t self = platform.processes.self_pid();
  const std::function<void(const platform::WinEvent&)> handler = [self](const platform::WinEvent& event) {
    if (self != 0 && event.pid == self) return;
    send_work_snapshot_trigger(event.kind == platform::WinEvent::Kind::Focus
                                   ? WorkSnapshotCaptureReason::FocusLost
                                   : WorkSnapshotCaptureReason::WindowChanged);
  };
  while (!stop.stop_requested()) {
    (*hook)->wait();
    while (!stop.stop_requested() && (*hook)->step(handler)) {
    }
  }
  hook_started().store(false);
}

}  // namespace

WorkSnapshotCaptureConfig capture_config_from(const settings::InputRescueSettings& settings) {
  WorkSnapshotCaptureConfig config;
  config.enabled = settings.enabled;
  config.interval = seconds_clamped(settings.interval_seconds, 2, 60);
  config.min_content_chars = std::clamp<std::uint32_t>(settings.min_content_chars, 1, 1000);
  config.retention_days = std::clamp<std::uint32_t>(settings.retention_days, 1, 365);
  config.storage_budget = std::clamp<std::uint64_t>(settings.max_storage_mb, 1, 10'000) * WORK_SNAPSHOT_MEGABYTE;
  config.excluded_apps = settings.excluded_apps;
  config.screen_ocr_enabled = settings.screen_ocr_enabled;
  config.screen_ocr_interval = seconds_clamped(settings.screen_ocr_interval_seconds, 30, 600);
  config.screen_ocr_retention_days = std::clamp<std::uint32_t>(settings.screen_ocr_retention_days, 1, 30);
  config.screen_ocr_storage_budget =
      std::clamp<std::uint64_t>(settings.screen_ocr_max_storage_mb, 1, 500) * WORK_SNAPSHOT_MEGABYTE;
  config.screen_ocr_included_apps = settings.screen_ocr_included_apps;
  return config;
}

WorkSnapshotCaptureConfig default_capture_config() {
  WorkSnapshotCaptureConfig config;
  config.excluded_apps.assign(privacy::DEFAULT_INPUT_RESCUE_EXCLUDED_APP_KEYS.begin(),
                              privacy::DEFAULT_INPUT_RESCUE_EXCLUDED_APP_KEYS.end());
  return config;
}

WorkSnapshotCaptureConfig load_work_snapshot_capture_config(storage::SettingsRepository& settings) {
  auto loaded = settings::load_input_rescue_settings(settings);
  if (!loaded) return default_capture_config();
  return capture_config_from(*loaded);
}

storage::RepositoryResult<void> save_captured_work_snapshot(storage::ClipboardRepository& repository,
                                                            WorkSnapshotWorkerState& state,
                                                            BuiltWorkSnapshotRequest built) {
  auto saved = save_work_snapshot(repository, std::move(built.request));
  if (!saved) return std::unexpected(std::move(saved.error()));
  state.previous =
      PreviousCapture{std::move(built.identity), std::move(built.content_hash), saved->group.id, built.content_length};
  return {};
}

namespace {

// Marks the previous group when the rules say it is likely lost, then
// saves the result when it is kept; the reason the result was not kept.
std::optional<WorkSnapshotSkipReason> keep_capture(storage::ClipboardRepository& repository,
                                                   WorkSnapshotWorkerState& state, WorkSnapshotCaptureResult result,
                                                   WorkSnapshotCaptureReason reason,
                                                   const WorkSnapshotCaptureConfig& config) {
  if (is_previous_capture_likely_lost(state.previous, state.marked_group, result, reason)) {
    auto marked = mark_work_snapshot_likely_lost(repository, state.previous->group_id);
    if (marked && *marked) state.marked_group = state.previous->group_id;
  }
  auto built = build_work_snapshot_request(std::move(result), reason, state.previous, config.excluded_apps,
                                           config.min_content_chars);
  auto* request = std::get_if<BuiltWorkSnapshotRequest>(&built);
  if (request == nullptr) return std::get<WorkSnapshotSkipReason>(built);
  if (save_captured_work_snapshot(repository, state, std::move(*request))) {
    (void)prune_work_snapshots(repository, config.retention_days, config.storage_budget);
  }
  return std::nullopt;
}

// The text fields the focus left since the last step, read before the
// field that has it now: what was typed just before a switch is kept
// without waiting for the user to come back, and the field left becomes
// the previous capture the new one is measured against.
void keep_left_fields(storage::ClipboardRepository& repository, WorkSnapshotWorkerState& state,
                      WorkSnapshotCapturer& capturer, const WorkSnapshotCaptureConfig& config) {
  const auto nothing_read = [](const WorkSnapshotCaptureResult& result) {
    return result.failure_reason == capture_failure::kNoFocusedElement ||
           result.failure_reason == capture_failure::kTimeout ||
           result.failure_reason == capture_failure::kUiaUnavailable;
  };
  for (std::size_t taken = 0; taken < WORKER_LEFT_FIELDS_PER_STEP; ++taken) {
    WorkSnapshotCaptureResult result = capturer.capture_left_work_snapshot(WORKER_FOCUSED_CAPTURE_TIMEOUT_MS);
    if (nothing_read(result)) break;
    (void)keep_capture(repository, state, std::move(result), WorkSnapshotCaptureReason::FocusLost, config);
  }
  // Programs that say nothing when their window goes to the back (the
  // browsers) leave their field focused while a terminal is in front.
  WorkSnapshotCaptureResult behind = capturer.capture_focus_behind_work_snapshot(WORKER_FOCUSED_CAPTURE_TIMEOUT_MS);
  if (!nothing_read(behind)) {
    (void)keep_capture(repository, state, std::move(behind), WorkSnapshotCaptureReason::FocusLost, config);
  }
}

}  // namespace

bool run_work_snapshot_capture_step(storage::ClipboardRepository& repository, WorkSnapshotWorkerState& state,
                                    WorkSnapshotCapturer& capturer, WorkSnapshotCaptureReason reason,
                                    const WorkSnapshotCaptureConfig& config) {
  if (!config.enabled) return true;
  keep_left_fields(repository, state, capturer, config);
  WorkSnapshotCaptureResult result = capturer.capture_active_work_snapshot(WORKER_FOCUSED_CAPTURE_TIMEOUT_MS);
  const bool answered = result.failure_reason != capture_failure::kTimeout;
  // The fallback looks at the result after the builder has consumed it.
  const WorkSnapshotCaptureResult seen{result.captured, result.app_key, result.app_name,      std::nullopt,
                                       std::nullopt,    std::nullopt,   result.failure_reason};
  const auto skip = keep_capture(repository, state, std::move(result), reason, config);
  if (skip && may_fall_back_to_screen_ocr(state, config, *skip, seen, capturer.platform().clock.mono())) {
    run_screen_ocr_fallback(repository, state, capturer, config);
  }
  return answered;
}

bool interval_waits_for_change(const WorkSnapshotCaptureConfig& config, bool changes_told) {
  return changes_told && !(config.screen_ocr_enabled && !config.screen_ocr_included_apps.empty());
}

std::optional<core::Mono> timed_out_read_retry(const WorkSnapshotCaptureConfig& config, core::Mono now,
                                               std::uint32_t timed_out_in_a_row) {
  WorkSnapshotCaptureConfig later = config;
  const std::uint32_t doublings = std::min<std::uint32_t>(timed_out_in_a_row > 0 ? timed_out_in_a_row - 1 : 0, 4);
  later.interval = config.interval * (1 << doublings);
  return capture_wait_deadline(later, now);
}

std::optional<core::Mono> capture_wait_deadline(const WorkSnapshotCaptureConfig& config, core::Mono now) {
  if (!config.enabled) return std::nullopt;
  const auto interval_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(config.interval).count();
  if (now.ns > std::numeric_limits<std::int64_t>::max() - interval_ns) return std::nullopt;
  return core::Mono{now.ns + interval_ns};
}

bool run_work_snapshot_cycle(storage::ClipboardRepository& repository, storage::SettingsRepository& settings,
                             WorkSnapshotCapturer& capturer, WorkSnapshotTriggerChannel& channel,
                             WorkSnapshotWorkerState& state, std::stop_token stop) {
  using Outcome = WorkSnapshotTriggerChannel::Outcome;
  core::Clock& clock = capturer.platform().clock;
  WorkSnapshotCaptureConfig config = load_work_snapshot_capture_config(settings);
  const bool on_change = interval_waits_for_change(config, state.changes_told);
  if (!config.enabled) {
    state.interval_due.reset();
  } else if (!on_change && !state.interval_due) {
    state.interval_due = capture_wait_deadline(config, clock.mono());
  }
  const auto received = channel.receive_until(clock, state.interval_due, stop);
  if (received.outcome == Outcome::Closed) return false;
  // The settings changed: the next cycle reads them and waits anew.
  if (received.outcome == Outcome::Woken) {
    state.interval_due.reset();
    return !stop.stop_requested();
  }
  // The first change after a capture starts the interval; later ones fall
  // inside it. A plain interval is already running.
  if (received.outcome == Outcome::Changed) {
    if (!state.interval_due) state.interval_due = capture_wait_deadline(config, clock.mono());
    return !stop.stop_requested();
  }
  state.interval_due.reset();
  const WorkSnapshotCaptureReason reason =
      received.outcome == Outcome::Trigger ? received.reason : WorkSnapshotCaptureReason::Interval;
  bool answered = run_work_snapshot_capture_step(repository, state, capturer, reason, config);
  while (!stop.stop_requested()) {
    const auto queued = channel.try_receive();
    if (!queued) break;
    config = load_work_snapshot_capture_config(settings);
    answered = run_work_snapshot_capture_step(repository, state, capturer, *queued, config);
  }
  // A read that timed out may have missed the change that led to it, and
  // the API will not tell of it again.
  state.timed_out_in_a_row = answered ? 0 : state.timed_out_in_a_row + 1;
  if (!answered && on_change) state.interval_due = timed_out_read_retry(config, clock.mono(), state.timed_out_in_a_row);
  return !stop.stop_requested();
}

core::Expected<void, std::string> start_work_snapshot_worker(std::shared_ptr<storage::ClipboardRepository> repository,
                                                            std::shared_ptr<storage::SettingsRepository> settings,
                                                            std::shared_ptr<WorkSnapshotCapturer> capturer,
                                                            const SpawnWorkSnapshotThread& spawn) {
  if (work_snapshot_trigger_sender_installed()) return {};
  auto channel = std::make_shared<WorkSnapshotTriggerChannel>();
  if (!install_work_snapshot_trigger_sender(channel)) return {};

  if (!hook_started().exchange(true)) {
    // Without the hook thread the worker still runs on its interval and
    // on the keyboard triggers.
    auto hooked = spawn("", [platform = capturer->platform()](std::stop_token stop) {
      work_snapshot_win_event_hook_thread(platform, stop);
    });
    if (!hooked) hook_started().store(false);
  }

  // Before the thread starts, so its first wait knows whether changes come.
  const std::weak_ptr<WorkSnapshotTriggerChannel> told_to = channel;
  const bool changes_told = capturer->platform().a11y.listen_for_changes([told_to] {
    if (auto receiver = told_to.lock()) receiver->changed();
  });
  auto started = spawn(std::string(WORK_SNAPSHOT_WORKER_THREAD_NAME),
                       [repository, settings, capturer, channel, changes_told](std::stop_token stop) {
                         WorkSnapshotWorkerState state;
                         state.changes_told = changes_told;
                         while (run_work_snapshot_cycle(*repository, *settings, *capturer, *channel, state, stop)) {
                         }
                         clear_work_snapshot_trigger_sender(channel);
                         channel->close();
                       });
  if (!started) {
    clear_work_snapshot_trigger_sender(channel);
    channel->close();
    return std::unexpected(std::move(started.error()));
  }
  return {};
}

}  // namespace marlovent::rescue
