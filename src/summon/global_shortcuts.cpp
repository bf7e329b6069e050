/*
 * Ties two key combinations to the shell: it registers them with the desktop, reacts to their
 * presses and changes the stored texts. A press arrives in the facility's callback and is posted
 * to the main thread, where a handler records the paste target and the pointer, shows a window
 * without activating it and emits an event that describes them to the page. Saving and clearing
 * each run one shared routine, driven by a table of functions and messages for the shortcut
 * concerned. A save registers the new text before it writes the setting, so a combination the
 * desktop refuses is not stored.
 */
#include "summon/global_shortcuts.h"

#include <functional>

#include "core/perf_log.h"
#include "core/utf8.h"
#include "platform/accelerator.h"
#include "settings/shortcut_settings.h"
#include "settings/switch_settings.h"
#include "summon/app_windows.h"
#include "summon/window_states.h"

namespace marlovent::summon {
namespace {

using Handler = void (*)(Shell&, const std::string&);

core::Expected<void, std::string> register_with(platform::GlobalShortcuts& shortcuts, std::weak_ptr<Shell> shell,
                                               const std::string& text, Handler handler) {
  if (auto checked = platform::parse_global_accelerator(text); !checked) return std::unexpected(checked.error());
  // The callback owns a copy of `text` because it runs after this call has returned; the handler
  // passes that text on in the event's payload.
  return shortcuts.add(text, [shell = std::move(shell), text, handler](bool pressed) {
    if (!pressed) return;  // the release triggers nothing
    auto live = shell.lock();
    if (!live) return;
    // The posted task holds the shell strongly, so the shell lives until the handler has run even
    // if its owner lets go in between.
    live->on_main([live, text, handler] { handler(*live, text); });
  });
}

ShortcutOpenPayload payload_for(const clipboard::PasteTargetSnapshot& snapshot, bool repeat_select,
                                const std::string& text, std::optional<platform::PointF> cursor) {
  return ShortcutOpenPayload{snapshot.app_label, snapshot.app_key, repeat_select, text, cursor};
}

// One of the two shortcuts as its commands see it.
struct ShortcutSlot {
  using Load = storage::SettingsResult<std::optional<std::string>> (*)(storage::SettingsRepository&);
  using Store = storage::SettingsResult<settings::AppSettings> (*)(storage::SettingsRepository&, std::string_view);
  using Delete = storage::SettingsResult<settings::AppSettings> (*)(storage::SettingsRepository&);
  using Register = core::Expected<void, std::string> (*)(platform::GlobalShortcuts&, std::weak_ptr<Shell>,
                                                         const std::string&);
  // The result tells whether the read worked, the optional inside it whether a shortcut is stored;
  // both must be checked before the text is used.
  Load load_own;
  Load load_other;
  Store store_own;
  Delete delete_own;
  Register register_own;
  std::string_view empty_message;
  std::string_view taken_message;
  // The registration error's own text is appended directly to this.
  std::string_view failed_prefix;
  // The quick-paste save compares with the launch shortcut before it reads
  // its own; the launch save reads both first.
  bool compare_before_own_read;
};

// The two tables mirror each other: `load_other` of one is `load_own` of the other, which is how
// each save is compared with the shortcut it must not repeat.
const ShortcutSlot kLaunchSlot{&settings::load_launch_shortcut,   &settings::load_quick_paste_shortcut,
                               &settings::store_launch_shortcut,  &settings::delete_launch_shortcut,
                               &register_launch_shortcut,         kLaunchShortcutEmpty,
                               kLaunchShortcutTaken,              kLaunchShortcutFailed,
                               false};
const ShortcutSlot kQuickPasteSlot{&settings::load_quick_paste_shortcut, &settings::load_launch_shortcut,
                                   &settings::store_quick_paste_shortcut, &settings::delete_quick_paste_shortcut,
                                   &register_quick_paste_shortcut,        kQuickPasteShortcutEmpty,
                                   kQuickPasteShortcutTaken,              kQuickPasteShortcutFailed,
                                   true};

std::unexpected<std::string> settings_failed() { return std::unexpected(std::string(kShortcutSettingsFailed)); }

SettingsOutcome save_shortcut(const ShortcutSlot& slot, platform::GlobalShortcuts& shortcuts,
                              std::weak_ptr<Shell> shell, storage::SettingsRepository& settings,
                              std::string_view shortcut) {
  // Trimmed before anything else, so that the empty test, the comparison, the registration and the
  // stored setting all work on the same text.
  const std::string text(core::trim_unicode_whitespace(shortcut));
  if (text.empty()) return std::unexpected(std::string(slot.empty_message));
  std::optional<std::string> own;
  if (!slot.compare_before_own_read) {
    auto loaded = slot.load_own(settings);
    if (!loaded) return settings_failed();
    own = std::move(*loaded);
  }
  const auto other = slot.load_other(settings);
  if (!other) return settings_failed();
  // An unset other shortcut cannot clash. A clash returns here, before any registration has been
  // touched.
  if (*other && **other == text) return std::unexpected(std::string(slot.taken_message));
  if (slot.compare_before_own_read) {
    auto loaded = slot.load_own(settings);
    if (!loaded) return settings_failed();
    own = std::move(*loaded);
  }
  // The old shortcut goes first even when it equals `text`; otherwise saving the same combination
  // again would try to add one that is still registered.
  if (own)
    core::discard(shortcuts.remove(*own),
                  "the old shortcut may already be gone; the new registration's result is the answer");
  // `shell` is copied and not moved, because the fallback below needs it again.
  if (auto registered = slot.register_own(shortcuts, shell, text); !registered) {
    // With Ctrl+Alt+A as `own` and Ctrl+Alt+B as `text`, a refused B leads to A being registered
    // again, and the settings, not yet written, still name A.
    if (own)
      core::discard(slot.register_own(shortcuts, shell, *own),
                    "putting the old shortcut back on a change that already failed; that failure is returned");
    return std::unexpected(std::string(slot.failed_prefix) + registered.error());
  }
  auto stored = slot.store_own(settings, text);
  if (!stored) return settings_failed();
  return std::move(*stored);
}

SettingsOutcome clear_shortcut(const ShortcutSlot& slot, platform::GlobalShortcuts& shortcuts,
                               storage::SettingsRepository& settings) {
  const auto own = slot.load_own(settings);
  if (!own) return settings_failed();
  // With nothing stored there is no registration to remove, but the delete below still runs, since
  // its result supplies the settings to return.
  if (*own)
    core::discard(shortcuts.remove(**own),
                  "the shortcut may already be gone; deleting the setting is what the user asked");
  auto deleted = slot.delete_own(settings);
  if (!deleted) return settings_failed();
  return std::move(*deleted);
}

}  // namespace

clipboard::PasteTargetSnapshot capture_paste_target(Shell& shell) {
  auto target = shell.host().state().try_get<clipboard::PasteTarget>();
  if (!target) return {};
  ShellAppWindows windows(shell);
  return target->capture(windows);
}

core::Expected<void, std::string> register_launch_shortcut(platform::GlobalShortcuts& shortcuts,
                                                          std::weak_ptr<Shell> shell, const std::string& text) {
  return register_with(shortcuts, std::move(shell), text, &handle_launch_shortcut);
}

core::Expected<void, std::string> register_quick_paste_shortcut(platform::GlobalShortcuts& shortcuts,
                                                               std::weak_ptr<Shell> shell, const std::string& text) {
  return register_with(shortcuts, std::move(shell), text, &handle_quick_paste_shortcut);
}

void register_stored_shortcuts(platform::GlobalShortcuts& shortcuts, const std::shared_ptr<Shell>& shell,
                               storage::SettingsRepository& settings) {
  // A failed read is passed over just like an unset shortcut. The two shortcuts are handled
  // separately, so trouble with this one does not keep the next from being registered.
  if (const auto launch = settings::load_launch_shortcut(settings); launch && *launch) {
    core::discard(register_launch_shortcut(shortcuts, shell, **launch),
                  "a stored shortcut another program holds is left to the settings page to change");
  }
  if (const auto quick = settings::load_quick_paste_shortcut(settings); quick && *quick) {
    core::discard(register_quick_paste_shortcut(shortcuts, shell, **quick),
                  "a stored shortcut another program holds is left to the settings page to change");
  }
}

void handle_launch_shortcut(Shell& shell, const std::string& registered_text) {
  auto main = shell.main_window();
  if (!main) return;
  core::log_perf_event("shortcut_pressed", 0.0);
  // Repeat selection is on unless the settings say otherwise: a missing repository and a failed
  // read both leave it true.
  bool repeat_select = true;
  if (auto settings = shell.settings()) {
    repeat_select = settings::load_shortcut_key_repeat_select_enabled(*settings).value_or(true);
  }
  // Must be read before the window is shown below; afterwards the press that opens the window
  // would look like a repeated one.
  const bool was_visible = window_visible(*main);
  // The target and the pointer are taken before the window is shown, so they describe the desktop
  // as the user left it, and the captured window can be handed to the show call.
  const clipboard::PasteTargetSnapshot snapshot = capture_paste_target(shell);
  const auto cursor = shell.host().cursor_position();
  core::discard(show_shortcut_no_activate(shell, snapshot.window.value_or(platform::kNoWnd)),
                "a key press has nobody to tell; pressing it again tries again");
  // A press while the window is hidden opens the history; the next one, with the window visible,
  // selects the next entry if repeat selection is on and opens the history again if it is off. The
  // event goes out even when showing the window failed.
  const auto& event = repeat_select && was_visible ? SHORTCUT_REPEAT_SELECT_NEXT_EVENT : SHORTCUT_OPEN_HISTORY_EVENT;
  (void)shell.emit_all(event.name, event.payload(payload_for(snapshot, repeat_select, registered_text, cursor)));
}

// Keeps the order of the launch press, capturing before showing, but reads no settings: the repeat
// flag in the payload is false and the same event is sent whatever was visible. The main window
// must exist here too, or the press does nothing.
void handle_quick_paste_shortcut(Shell& shell, const std::string& registered_text) {
  auto main = shell.main_window();
  if (!main) return;
  core::log_perf_event("quick_paste_shortcut_pressed", 0.0);
  const clipboard::PasteTargetSnapshot snapshot = capture_paste_target(shell);
  const auto cursor = shell.host().cursor_position();
  core::discard(show_quick_paste_no_activate(shell, snapshot.window.value_or(platform::kNoWnd)),
                "a key press has nobody to tell; pressing it again tries again");
  (void)shell.emit_all(SHORTCUT_OPEN_QUICK_PASTE_EVENT.name,
                       SHORTCUT_OPEN_QUICK_PASTE_EVENT.payload(payload_for(snapshot, false, registered_text, cursor)));
}

namespace {

std::string stored_shortcut(Shell& shell, ShortcutSlot::Load load) {
  const auto settings = shell.settings();
  if (!settings) return {};
  auto text = load(*settings);
  // A failed read gives the same empty text as an unset shortcut, so a request still goes on to
  // its handler.
  return text && *text ? std::move(**text) : std::string();
}

}  // namespace

void handle_launch_request(Shell& shell) {
  handle_launch_shortcut(shell, stored_shortcut(shell, &settings::load_launch_shortcut));
}

void handle_quick_paste_request(Shell& shell) {
  handle_quick_paste_shortcut(shell, stored_shortcut(shell, &settings::load_quick_paste_shortcut));
}

SettingsOutcome save_launch_shortcut(platform::GlobalShortcuts& shortcuts, std::weak_ptr<Shell> shell,
                                     storage::SettingsRepository& settings, std::string_view shortcut) {
  return save_shortcut(kLaunchSlot, shortcuts, std::move(shell), settings, shortcut);
}

// No shell is needed, as clearing registers no new callback.
SettingsOutcome clear_launch_shortcut(platform::GlobalShortcuts& shortcuts, storage::SettingsRepository& settings) {
  return clear_shortcut(kLaunchSlot, shortcuts, settings);
}

SettingsOutcome save_quick_paste_shortcut(platform::GlobalShortcuts& shortcuts, std::weak_ptr<Shell> shell,
                                          storage::SettingsRepository& settings, std::string_view shortcut) {
  return save_shortcut(kQuickPasteSlot, shortcuts, std::move(shell), settings, shortcut);
}

SettingsOutcome clear_quick_paste_shortcut(platform::GlobalShortcuts& shortcuts,
                                           storage::SettingsRepository& settings) {
  return clear_shortcut(kQuickPasteSlot, shortcuts, settings);
}

}  // namespace marlovent::summon
