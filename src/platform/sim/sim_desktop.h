#pragma once

#include <cstdint>
#include <string_view>

#include "core/clock.h"
#include "platform/platform.h"
#include "platform/sim/keyboard_sink.h"
#include "platform/sim/sim_a11y.h"
#include "platform/sim/sim_autostart.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/sim_drag_drop.h"
#include "platform/sim/sim_hooks.h"
#include "platform/sim/sim_input.h"
#include "platform/sim/sim_ocr.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_screen_capture.h"
#include "platform/sim/sim_shell_open.h"
#include "platform/sim/sim_shortcuts.h"
#include "platform/sim/sim_tray.h"
#include "platform/sim/sim_updater.h"
#include "platform/sim/sim_windows.h"

namespace marlovent::platform::sim {

// The whole simulated desktop on a virtual clock. The parts are wired as a
// real desktop is: injected input edits the focused field and shows up in
// the keyboard hooks as injected, keys fed to the hooks reach the field
// unless swallowed, and foreground and focus changes reach the win-event
// hooks. Tests script it through the typed accessors.
class SimDesktop final : public PlatformBackend {
 public:
  SimDesktop();
  explicit SimDesktop(std::int64_t start_unix_ms);
  ~SimDesktop() override;

  Platform platform() override;
  std::string_view name() const override { return "sim"; }

  core::VirtualClock& clock() { return clock_; }
  SimClipboard& clipboard() { return clipboard_; }
  SimWindows& windows() { return windows_; }
  SimInput& input() { return input_; }
  SimHooks& hooks() { return hooks_; }
  SimProcesses& processes() { return processes_; }
  SimShellOpen& shell() { return shell_; }
  SimAutostart& autostart() { return autostart_; }
  SimDragDrop& drag() { return drag_; }
  SimShortcuts& shortcuts() { return shortcuts_; }
  SimTray& tray() { return tray_; }
  SimUpdater& updater() { return updater_; }
  SimA11y& a11y() { return a11y_; }
  SimScreenCapture& screen() { return screen_; }
  SimOcr& ocr() { return ocr_; }

 private:
  void wire();

  core::VirtualClock clock_;
  SimClipboard clipboard_;
  SimWindows windows_{clock_};
  SimHooks hooks_;
  KeyboardSink sink_{windows_, clipboard_};
  SimInput input_{sink_, hooks_};
  SimProcesses processes_{clock_};
  SimShellOpen shell_;
  SimAutostart autostart_;
  SimDragDrop drag_;
  SimShortcuts shortcuts_;
  SimTray tray_;
  SimUpdater updater_;
  SimA11y a11y_;
  SimScreenCapture screen_;
  SimOcr ocr_;
};

}  // namespace marlovent::platform::sim
