#pragma once

#include "core/expected.h"
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "clipboard/paste_target.h"
#include "core/event_kind.h"
#include "core/json.h"
#include "platform/global_shortcuts.h"
#include "platform/types.h"
#include "settings/settings_records.h"
#include "storage/settings_repository.h"
#include "summon/shell.h"

// The launch and quick-paste shortcuts: registration with the desktop's
// global-shortcut facility, what a press does, and the four commands of the
// settings view that save and clear them.
namespace marlovent::summon {


inline constexpr std::string_view kLaunchShortcutEmpty = "ショートカットが空です";
inline constexpr std::string_view kLaunchShortcutTaken =
    "このショートカットはクイックペースト用に登録済みです。別の組み合わせを選んでください。";
inline constexpr std::string_view kLaunchShortcutFailed = "ショートカットを登録できませんでした: ";
inline constexpr std::string_view kQuickPasteShortcutEmpty = "クイックペーストのショートカットが空です。";
inline constexpr std::string_view kQuickPasteShortcutTaken =
    "このショートカットはMarlovent表示用に登録済みです。別の組み合わせを選んでください。";
inline constexpr std::string_view kQuickPasteShortcutFailed = "クイックペーストのショートカットを登録できませんでした: ";
inline constexpr std::string_view kShortcutSettingsFailed = "設定を保存できませんでした";

// Where the pointer was when the shortcut was pressed, in screen pixels.
struct LaunchPoint {
  double x = 0.0;
  double y = 0.0;
};
constexpr auto describe(const LaunchPoint*) {
  return core::record("LaunchPoint", core::field("x", &LaunchPoint::x), core::field("y", &LaunchPoint::y));
}

struct ShortcutOpenPayload {
  std::optional<std::string> paste_target_label{};
  std::optional<std::string> paste_target_app_key{};
  bool shortcut_key_repeat_select_enabled = false;
  std::string launch_shortcut{};
  std::optional<platform::PointF> launch_point{};
};
// The page reads the fields in this order.
constexpr auto describe(const ShortcutOpenPayload*) {
  return core::record(
      "ShortcutOpenPayload", core::field("pasteTargetLabel", &ShortcutOpenPayload::paste_target_label),
      core::field("pasteTargetAppKey", &ShortcutOpenPayload::paste_target_app_key),
      core::field("shortcutKeyRepeatSelectEnabled", &ShortcutOpenPayload::shortcut_key_repeat_select_enabled),
      core::field("launchShortcut", &ShortcutOpenPayload::launch_shortcut),
      core::computed("launchPoint", +[](const ShortcutOpenPayload& p) -> std::optional<LaunchPoint> {
        if (!p.launch_point) return std::nullopt;
        return LaunchPoint{p.launch_point->x, p.launch_point->y};
      }));
}

inline constexpr core::EventKind<ShortcutOpenPayload> SHORTCUT_OPEN_HISTORY_EVENT{"shortcut-open-history"};
inline constexpr core::EventKind<ShortcutOpenPayload> SHORTCUT_REPEAT_SELECT_NEXT_EVENT{"shortcut-repeat-select-next"};
inline constexpr core::EventKind<ShortcutOpenPayload> SHORTCUT_OPEN_QUICK_PASTE_EVENT{"shortcut-open-quick-paste"};

// What a press needs besides the shell: the paste target it records.
// Setup registers the process's one target; without it a press captures
// nothing and the payload's target fields are null.
clipboard::PasteTargetSnapshot capture_paste_target(Shell& shell);

// Registers the text; the handler acts on presses only and runs on the
// host's main thread. A text that is no valid accelerator, or one without
// Ctrl, Alt or Super, is refused before the facility sees it. The shell is
// held weakly: once it is gone a press does nothing.
core::Expected<void, std::string> register_launch_shortcut(platform::GlobalShortcuts& shortcuts,
                                                          std::weak_ptr<Shell> shell, const std::string& text);
core::Expected<void, std::string> register_quick_paste_shortcut(platform::GlobalShortcuts& shortcuts,
                                                               std::weak_ptr<Shell> shell, const std::string& text);
// At start-up: whatever fails is dropped.
void register_stored_shortcuts(platform::GlobalShortcuts& shortcuts, const std::shared_ptr<Shell>& shell,
                               storage::SettingsRepository& settings);

void handle_launch_shortcut(Shell& shell, const std::string& registered_text);
void handle_quick_paste_shortcut(Shell& shell, const std::string& registered_text);
// The same as a press of the stored shortcut (none stored: an empty text),
// asked for without a key: by a command the user binds where the desktop
// lets no program take keys of its own.
void handle_launch_request(Shell& shell);
void handle_quick_paste_request(Shell& shell);

using SettingsOutcome = core::Expected<settings::AppSettings, std::string>;
SettingsOutcome save_launch_shortcut(platform::GlobalShortcuts& shortcuts, std::weak_ptr<Shell> shell,
                                     storage::SettingsRepository& settings, std::string_view shortcut);
SettingsOutcome clear_launch_shortcut(platform::GlobalShortcuts& shortcuts, storage::SettingsRepository& settings);
SettingsOutcome save_quick_paste_shortcut(platform::GlobalShortcuts& shortcuts, std::weak_ptr<Shell> shell,
                                          storage::SettingsRepository& settings, std::string_view shortcut);
SettingsOutcome clear_quick_paste_shortcut(platform::GlobalShortcuts& shortcuts, storage::SettingsRepository& settings);

}  // namespace marlovent::summon
