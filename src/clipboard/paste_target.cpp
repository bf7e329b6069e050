/*
 * Records the window and control that had the keyboard, brings them back to the front for a paste,
 * and turns executable names into labels. A capture fills four atomics from the foreground window;
 * a restore reads them, tests the window again because it may have closed, hidden or minimised
 * since, then raises it and refocuses the control. Explorer is treated apart: it counts as taking
 * text only through its rename box, and a control that cannot be refocused there leaves a flag for
 * the paste step. A capture has to come first, since an empty target fails the validity test.
 */
#include "clipboard/paste_target.h"

#include <algorithm>
#include <array>
#include <limits>

#include "privacy/app_keys.h"
#include "core/perf_log.h"
#include "core/utf8.h"
#include "platform/key_batch.h"

namespace marlovent::clipboard {

namespace {

using platform::Wnd;

// Both views point at string literals, so they stay valid for the whole run. The stem has to be
// lower-case ASCII, because the lookup compares it exactly with a lowered name.
struct DisplayName {
  std::string_view stem;
  std::string_view label;
};

constexpr std::array<DisplayName, 19> APP_DISPLAY_NAMES = {{
    {"cmd", "コマンド プロンプト"},
    {"code", "Visual Studio Code"},
    {"brave", "Brave"},
    {"excel", "Excel"},
    {"slack", "Slack"},
    {"teams", "Microsoft Teams"},
    {"ms-teams", "Microsoft Teams"},
    {"chrome", "Chrome"},
    {"msedge", "Microsoft Edge"},
    {"notepad", "メモ帳"},
    {"firefox", "Firefox"},
    {"winword", "Word"},
    {"outlook", "Outlook"},
    {"discord", "Discord"},
    {"powerpnt", "PowerPoint"},
    {"explorer", "エクスプローラー"},
    {"powershell", "PowerShell"},
    {"windowsterminal", "Windows Terminal"},
    {"windows terminal", "Windows Terminal"},
}};

// Compared exactly, case included, with the class the desktop reports.
constexpr std::string_view kEditClass = "Edit";
constexpr std::int64_t kAreaLimit = std::numeric_limits<std::int32_t>::max();

// One pass strips white space and then quotes, and passes repeat until one removes nothing,
// because quotes can hide further spaces. For `" cmd.exe "` the first pass drops the quotes, the
// second the spaces, and the third finds nothing left to remove.
std::string_view trim_white_space_and_quotes(std::string_view text) {
  for (;;) {
    const std::string_view trimmed = core::trim_unicode_whitespace(text);
    std::string_view unquoted = trimmed;
    while (!unquoted.empty() && unquoted.front() == '"') unquoted.remove_prefix(1);
    while (!unquoted.empty() && unquoted.back() == '"') unquoted.remove_suffix(1);
    if (unquoted.size() == text.size()) return unquoted;
    text = unquoted;
  }
}

const char* bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace

// `"CHROME.EXE"` loses its quotes and suffix, is lowered to `chrome` and gives `Chrome`. Lowering
// serves the lookup alone; a name outside the table keeps its own case.
std::string app_display_name(std::string_view exe_name) {
  std::string_view stem = trim_white_space_and_quotes(exe_name);
  if (stem.ends_with(".exe") || stem.ends_with(".EXE")) stem.remove_suffix(4);
  const std::string lowered = core::ascii_lower(stem);
  for (const DisplayName& entry : APP_DISPLAY_NAMES) {
    if (entry.stem == lowered) return std::string(entry.label);
  }
  return std::string(stem);
}

bool is_explorer_class(std::string_view class_name) {
  return class_name == "CabinetWClass" || class_name == "ExploreWClass";
}

PasteTarget::PasteTarget(platform::Desktop& desktop, platform::Processes& processes, platform::Input& input,
                         core::Clock& clock)
    : desktop_(desktop), processes_(processes), input_(input), clock_(clock) {}

bool PasteTarget::same_root(Wnd a, Wnd b) {
  const Wnd root_a = desktop_.root(a);
  const Wnd root_b = desktop_.root(b);
  // A window without a root stands for itself. Otherwise two unrelated windows whose roots both
  // came back null would compare as equal.
  return (root_a ? root_a : a) == (root_b ? root_b : b);
}

bool PasteTarget::is_valid_target(AppWindows& app, Wnd window) {
  if (!window) return false;
  // Comparing roots also rules out a child control of one of our windows, not just the top-level
  // handle.
  for (const Wnd own : app.own_windows()) {
    if (own && same_root(window, own)) return false;
  }
  return desktop_.exists(window) && desktop_.visible(window) && !desktop_.iconic(window);
}

bool PasteTarget::is_explorer_window(Wnd window) {
  const auto class_name = desktop_.class_name(window);
  return class_name && is_explorer_class(*class_name);
}

std::optional<Wnd> PasteTarget::find_rename_box(Wnd explorer) {
  std::optional<Wnd> best;
  // The search starts at the cap and needs a strictly smaller area, so a box whose area reaches
  // the cap is not chosen.
  std::int64_t best_area = kAreaLimit;
  for (const Wnd child : desktop_.descendants(explorer)) {
    if (!desktop_.exists(child) || !same_root(child, explorer) || !desktop_.visible(child)) continue;
    if (desktop_.class_name(child) != kEditClass) continue;
    const auto rect = desktop_.rect(child);
    if (!rect) continue;
    const std::int64_t height = rect->height();
    const std::int64_t width = rect->width();
    if (height < RENAME_BOX_MIN_HEIGHT || height > RENAME_BOX_MAX_HEIGHT || width < RENAME_BOX_MIN_WIDTH) continue;
    // Both factors are below 2^33, so the product cannot overflow before
    // it is held at the 32-bit limit.
    const std::int64_t area = std::min(width * height, kAreaLimit);
    // Of a 200x20 box (4000) and a 600x24 box (14400) the first wins. On equal areas the one
    // enumerated first stays.
    if (area < best_area) {
      best_area = area;
      best = child;
    }
  }
  return best;
}

// The control may be non-null even when found is false, for instance when it lies in another
// window, so callers test found before using it.
std::pair<bool, Wnd> PasteTarget::focused_child_of_window(Wnd window) {
  // No owner process (and so no thread to ask): no focus can be read.
  if (desktop_.pid_of(window) == 0) return {false, Wnd{}};
  const std::optional<Wnd> focus = desktop_.focused_control(window);
  const Wnd control = focus.value_or(Wnd{});
  const bool found = control && desktop_.exists(control) && same_root(control, window);
  if (is_explorer_window(window)) {
    // An open rename box wins over whatever focus was reported, even when no focus could be read.
    if (const auto rename_box = find_rename_box(window)) return {true, *rename_box};
  }
  return {found, control};
}

// Outside Explorer a readable class name is enough and the control is not looked at. In Explorer
// the control must be the very box the rename search picks, so focus on another Edit field or on
// the file list is refused.
bool PasteTarget::accepts_keyboard(Wnd window, std::optional<Wnd> control) {
  if (!window) return false;
  const auto class_name = desktop_.class_name(window);
  if (!class_name) return false;
  if (!is_explorer_class(*class_name)) return true;
  if (!control || !*control || desktop_.class_name(*control) != kEditClass) return false;
  return find_rename_box(window) == *control;
}

std::optional<std::string> PasteTarget::window_process_exe_name(Wnd window) {
  const std::uint32_t pid = desktop_.pid_of(window);
  if (pid == 0 || pid == processes_.self_pid()) return std::nullopt;
  const auto path = processes_.image_path(pid);
  if (!path) return std::nullopt;
  const std::string_view text = *path;
  // Both separators count: `C:\Windows\notepad.exe` gives `notepad.exe`. A path that ends in a
  // separator leaves an empty name, which becomes none below.
  const auto separator = text.find_last_of("\\/");
  const std::string_view name =
      core::trim_unicode_whitespace(separator == std::string_view::npos ? text : text.substr(separator + 1));
  if (name.empty()) return std::nullopt;
  return core::to_valid_utf8_lossy(name);
}

PasteTargetSnapshot PasteTarget::capture(AppWindows& app) {
  const Wnd foreground = desktop_.foreground();
  if (!is_valid_target(app, foreground)) {
    // The old target is cleared so that a later restore cannot bring back a window from an earlier
    // capture.
    window_.store(0);
    focus_child_.store(0);
    accepts_keyboard_.store(false);
    explorer_rename_pending_.store(false);
    return {};
  }
  const auto [found, control] = focused_child_of_window(foreground);
  const bool accepts = accepts_keyboard(foreground, found ? std::optional<Wnd>(control) : std::nullopt);
  window_.store(foreground.id);
  // Zero means no known control, which the restore takes as nothing to refocus.
  focus_child_.store(found ? control.id : 0);
  accepts_keyboard_.store(accepts);
  // A pending rename belongs to the previous target and must not carry over to this one.
  explorer_rename_pending_.store(false);

  PasteTargetSnapshot snapshot{foreground};
  const auto name = window_process_exe_name(foreground);
  // The target is already recorded here, so a process that cannot be read costs the label and key
  // but not the paste.
  if (!name) return snapshot;
  snapshot.app_label = app_display_name(*name);
  std::string key = privacy::normalize_app_key(*name);
  if (!key.empty()) snapshot.app_key = std::move(key);
  return snapshot;
}

// The foreground is tested before the deadline, so a limit of 0 still gets one check and the last
// sleep is followed by another.
bool PasteTarget::wait_for_foreground(Wnd window, std::int64_t limit_ms) {
  const core::Mono deadline{clock_.mono().ns + limit_ms * 1'000'000};
  for (;;) {
    if (desktop_.foreground() == window) return true;
    const core::Mono now = clock_.mono();
    if (now >= deadline) return false;
    // Rounded up to whole milliseconds, so a remainder of 0.4 ms sleeps 1 ms instead of spinning
    // on 0. With a limit of 50 ms the sleeps are about 20, 20 and 10.
    const std::int64_t left_ms = (deadline.ns - now.ns + 999'999) / 1'000'000;
    clock_.sleep_ms(std::min(FOREGROUND_POLL_INTERVAL_MS, left_ms));
  }
}

bool PasteTarget::force_foreground_window(Wnd window) {
  if (desktop_.pid_of(window) == 0) return false;
  // A synthetic Alt press lets a background process take the foreground on
  // desktops that only grant it after input.
  const std::array<platform::InputEvent, 2> alt_tap = {platform::InputEvent::key_down(platform::VK_MENU),
                                                       platform::InputEvent::key_up(platform::VK_MENU)};
  (void)platform::send_releasing(input_, alt_tap);
  clock_.sleep_ms(ALT_TAP_SETTLE_MS);
  // Raising comes after the Alt tap has had time to settle, and before the plain foreground
  // request. If that request fails, the two waits below add up to about 300 ms at most.
  desktop_.restore_raise_switch(window);
  if (desktop_.set_foreground(window)) return true;
  (void)wait_for_foreground(window, FOREGROUND_WAIT_LIMIT_MS);
  if (desktop_.foreground() == window) return true;
  return wait_for_foreground(window, FORCED_FOREGROUND_RECHECK_LIMIT_MS);
}

// The result of the focus call is ignored; what counts is the focus read back after a short delay.
// In Explorer that reading returns an open rename box first, so any other control then fails the
// comparison.
bool PasteTarget::restore_focus_child(Wnd window, Wnd control) {
  if (!control) return true;
  if (!desktop_.exists(control) || !same_root(control, window)) return false;
  if (desktop_.pid_of(window) == 0) return false;
  (void)desktop_.focus_control(window, control);
  clock_.sleep_ms(FOCUS_CHILD_SETTLE_DELAY_MS);
  const auto [found, focus] = focused_child_of_window(window);
  return found && focus == control;
}

bool PasteTarget::focus_restore(AppWindows& app) {
  // The fields are copied once, so a capture running at the same time cannot change them halfway
  // through this restore.
  const Wnd window = this->window();
  const Wnd child = focus_child();
  const bool accepts = keyboard_accepted();
  if (!is_valid_target(app, window)) return false;
  const bool explorer = is_explorer_window(window);
  // Explorer goes on even if it took no text at capture time, because its rename box may be
  // reopened later.
  if (!accepts && !explorer) {
    core::log_perf_event("paste_target_keyboard_unavailable", 0.0);
    return false;
  }
  // The order matters: a window already in front skips the synthetic Alt tap and the raise.
  bool restored = desktop_.foreground() == window || force_foreground_window(window) ||
                  desktop_.set_foreground(window);
  if (!restored) restored = wait_for_foreground(window, FOREGROUND_WAIT_LIMIT_MS);
  const bool child_ok = restore_focus_child(window, child);
  // Written on each restore that gets this far, so a flag left from an earlier one is replaced.
  explorer_rename_pending_.store(explorer && !child_ok);
  core::log_perf_event("paste_target_focus_restore", 0.0,
                       {{"had_focus_child", bool_text(static_cast<bool>(child))}, {"success", bool_text(child_ok)}});
  // Speaks for the window alone: a control that could not be refocused shows in the flag and the
  // log, not here.
  return restored;
}

}  // namespace marlovent::clipboard
