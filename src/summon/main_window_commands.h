#pragma once

#include "core/expected.h"
#include <memory>
#include <string>
#include <string_view>

#include "host_api/host.h"
#include "summon/shell.h"

// The page's commands on its own window, and the drag pair that keeps the
// mode right across a native window drag. A null shell (no host, as in the
// invoke tool) means there is no main window: the commands succeed.
namespace marlovent::summon {

inline constexpr std::string_view kDragStartFailed = "main window drag could not start";
inline constexpr std::string_view kDragFinishFailed = "main window drag could not finish";
inline constexpr std::string_view kHideFailed = "ウィンドウを閉じられませんでした";
inline constexpr std::string_view kRestoreFailed = "ショートカット表示状態へ戻せませんでした";
inline constexpr std::string_view kActivateFailed = "ウィンドウを操作可能にできませんでした";

host::Status begin_main_window_drag(Shell& shell);
host::Status end_main_window_drag(Shell& shell);

using CommandOutcome = core::Expected<void, std::string>;
CommandOutcome start_main_window_drag(Shell* shell);
CommandOutcome finish_main_window_drag(Shell* shell);
CommandOutcome hide_marlo_vent_from_ui(Shell* shell);
CommandOutcome restore_shortcut_no_activate_mode(Shell* shell);
CommandOutcome activate_main_window_for_interaction(Shell* shell);

}  // namespace marlovent::summon
