#pragma once

// The window a paste goes back to. A global shortcut records the window that
// was in front (and the control that had the keyboard focus in it) before
// our window opens beside it; a paste later brings that window back to the
// foreground with the focus on that control.

#include <atomic>
#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "platform/desktop.h"
#include "platform/input.h"
#include "platform/processes.h"

namespace marlovent::clipboard {

inline constexpr std::int64_t FOREGROUND_WAIT_LIMIT_MS = 180;
inline constexpr std::int64_t FORCED_FOREGROUND_RECHECK_LIMIT_MS = 120;
inline constexpr std::int64_t FOREGROUND_POLL_INTERVAL_MS = 20;
inline constexpr std::int64_t ALT_TAP_SETTLE_MS = 20;
inline constexpr std::int64_t FOCUS_CHILD_SETTLE_DELAY_MS = 20;
inline constexpr std::int64_t RENAME_BOX_MIN_HEIGHT = 10;
inline constexpr std::int64_t RENAME_BOX_MAX_HEIGHT = 80;
inline constexpr std::int64_t RENAME_BOX_MIN_WIDTH = 24;

// What a capture hands to its caller; the shortcut handlers send the label
// and key to the page as `pasteTargetLabel` and `pasteTargetAppKey`.
struct PasteTargetSnapshot {
  std::optional<platform::Wnd> window{};
  std::optional<std::string> app_label{};
  std::optional<std::string> app_key{};
  friend bool operator==(const PasteTargetSnapshot&, const PasteTargetSnapshot&) = default;
};

// The program's own windows as a paste sees them. The shell implements it
// over its windows by label; tests use a stand-in.
class AppWindows {
 public:
  AppWindows() = default;
  AppWindows(const AppWindows&) = delete;
  AppWindows& operator=(const AppWindows&) = delete;
  virtual ~AppWindows() = default;

  // The native handles of `main` and of the surface popups
  // ("marlovent-image-preview", "marlovent-text-preview",
  // "marlovent-snippet-candidates") that exist now; a window without a
  // native handle is left out. None of them is ever a paste target.
  virtual std::vector<platform::Wnd> own_windows() = 0;
  // Sets the window mode `pasting`, then hides the program's windows
  // (`hide_all_windows`); the error is the shell's window error text.
  virtual core::Expected<void, std::string> hide_for_paste() = 0;
};

// The one process-wide paste target: four independent atomics, no lock. A
// capture racing a restore may mix old and new fields; the validity tests
// at restore time tolerate that.
class PasteTarget {
 public:
  // All references must outlive the target.
  PasteTarget(platform::Desktop& desktop, platform::Processes& processes, platform::Input& input,
              core::Clock& clock);
  PasteTarget(const PasteTarget&) = delete;
  PasteTarget& operator=(const PasteTarget&) = delete;

  // `capture_paste_target`: records the foreground window (or empties the
  // target when it is no valid target) and describes it. Main thread or the
  // text-expansion worker.
  PasteTargetSnapshot capture(AppWindows& app);
  // `paste_target_focus_restore`: true when the target is (again) the
  // foreground window. May set the Explorer rename flag.
  bool focus_restore(AppWindows& app);

  // Not null, not one of ours (compared by root), exists, visible, not
  // minimised.
  bool is_valid_target(AppWindows& app, platform::Wnd window);

  // (found, control): the control with the keyboard focus inside `window`;
  // in Explorer the rename box when one is open.
  std::pair<bool, platform::Wnd> focused_child_of_window(platform::Wnd window);
  // `paste_target_accepts_keyboard`.
  bool accepts_keyboard(platform::Wnd window, std::optional<platform::Wnd> control);
  bool is_explorer_window(platform::Wnd window);
  // The smallest visible "Edit" child of 10..80 px height and at least
  // 24 px width; none when there is no such child.
  std::optional<platform::Wnd> find_rename_box(platform::Wnd explorer);
  bool restore_focus_child(platform::Wnd window, platform::Wnd control);
  bool force_foreground_window(platform::Wnd window);
  // The executable's file name; none for our own process or when unknown.
  std::optional<std::string> window_process_exe_name(platform::Wnd window);

  // The recorded fields.
  platform::Wnd window() const { return platform::Wnd{window_.load()}; }
  platform::Wnd focus_child() const { return platform::Wnd{focus_child_.load()}; }
  bool keyboard_accepted() const { return accepts_keyboard_.load(); }
  bool explorer_rename_pending() const { return explorer_rename_pending_.load(); }
  // Reads the rename flag and clears it in one exchange.
  bool take_explorer_rename_pending() { return explorer_rename_pending_.exchange(false); }

  platform::Desktop& desktop() { return desktop_; }

 private:
  bool same_root(platform::Wnd a, platform::Wnd b);
  // Polls the foreground every 20 ms for at most `limit_ms`, checking at
  // once; true when `window` is in front at the last check.
  bool wait_for_foreground(platform::Wnd window, std::int64_t limit_ms);

  platform::Desktop& desktop_;
  platform::Processes& processes_;
  platform::Input& input_;
  core::Clock& clock_;
  std::atomic<std::uint64_t> window_{0};
  std::atomic<std::uint64_t> focus_child_{0};
  std::atomic<bool> accepts_keyboard_{false};
  std::atomic<bool> explorer_rename_pending_{false};
};

// The label of an executable for the page: the table of well-known names
// after one ".exe"/".EXE" is removed and ASCII letters are lowered, else
// the stem as spelled ("Tool.Exe" keeps its whole name).
std::string app_display_name(std::string_view exe_name);
bool is_explorer_class(std::string_view class_name);

}  // namespace marlovent::clipboard
