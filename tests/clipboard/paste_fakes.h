#pragma once

// A desktop with another application in front and the program's own main
// window beside it, for the paste target and paste engine tests.

#include "core/expected.h"
#include <string>
#include <vector>

#include "clipboard/paste_target.h"
#include "platform/sim/sim_desktop.h"

namespace marlovent::test_support {

// The program's windows as the shell would report and hide them: the main
// window is a sim window of our own process; hiding makes it invisible.
class FakeAppWindows final : public clipboard::AppWindows {
 public:
  FakeAppWindows(platform::sim::SimWindows& windows, platform::Wnd main) : windows_(windows), main_(main) {}

  std::vector<platform::Wnd> own_windows() override { return {main_}; }
  core::Expected<void, std::string> hide_for_paste() override {
    ++hides;
    foreground_when_hidden = windows_.foreground();
    if (hide_error) return std::unexpected(*hide_error);
    windows_.set_visible(main_, false);
    return {};
  }

  int hides = 0;
  platform::Wnd foreground_when_hidden{};
  std::optional<std::string> hide_error{};

 private:
  platform::sim::SimWindows& windows_;
  platform::Wnd main_;
};

inline constexpr std::uint32_t kEditorPid = 700;
inline constexpr std::uint32_t kExplorerPid = 800;

struct PasteDesk {
  platform::sim::SimDesktop desktop;
  platform::Wnd main{};
  platform::Wnd editor{};
  platform::Wnd editor_field{};

  PasteDesk() {
    desktop.clock().set_auto_advance(true);
    auto& w = desktop.windows();
    const std::uint32_t self = desktop.processes().self_pid();
    desktop.processes().set_image_path(kEditorPid, "C:\\Program Files\\Microsoft VS Code\\Code.exe");
    desktop.processes().set_image_path(kExplorerPid, "C:\\Windows\\explorer.exe");
    editor = w.add_window({.pid = kEditorPid, .class_name = "Chrome_WidgetWin_1", .rect = {0, 0, 800, 600}});
    editor_field = w.add_window({.pid = kEditorPid, .class_name = "Edit", .rect = {10, 10, 300, 40}, .parent = editor});
    main = w.add_window({.pid = self, .class_name = "marlovent", .rect = {900, 0, 1300, 600}});
    w.activate(editor);
    w.focus_control(editor, editor_field);
  }
};

}  // namespace marlovent::test_support
