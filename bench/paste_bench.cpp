// A paste from the command to the last injected key, on the sim desktop:
// the history item is read from the store, put on the clipboard, our
// window hidden, the target brought back from behind it and Ctrl+V typed
// into its field. The fixed waits of a paste (160 ms before the keys, the
// 20 ms focus settle and, when the target had to be forced forward, the
// 20 ms after the Alt tap) pass on the virtual clock, so the time measured
// is the program's own work; the waits are reported as `virtual_ms`.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "clipboard/paste_target.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "history/save_pipelines.h"
#include "platform/sim/sim_desktop.h"
#include "setup/services.h"
#include "bench_dir.h"

namespace {

using namespace marlovent;

class BenchWindows final : public clipboard::AppWindows {
 public:
  BenchWindows(platform::sim::SimWindows& windows, platform::Wnd main) : windows_(windows), main_(main) {}
  std::vector<platform::Wnd> own_windows() override { return {main_}; }
  core::Expected<void, std::string> hide_for_paste() override {
    windows_.set_visible(main_, false);
    return {};
  }

 private:
  platform::sim::SimWindows& windows_;
  platform::Wnd main_;
};

class NoPage final : public commands::AppHandle {
 public:
  bool emit_all(const std::string&, const core::Json&) override { return true; }
  bool emit_to(const std::string&, const std::string&, const core::Json&) override { return true; }
  std::shared_ptr<commands::ChannelSink> channels() override { return nullptr; }
  bool run_on_main(std::function<void()>) override { return false; }
};

// Arg 0: the target is still in front (the window opened without taking
// the focus). Arg 1: the user clicked into our window, so the target is
// forced back to the front first.
void BM_PasteHistoryItemToLastKey(benchmark::State& state) {
  const bool forced = state.range(0) == 1;
  bench::BenchDir dir;
  platform::sim::SimDesktop desktop;
  desktop.clock().set_auto_advance(true);
  auto services = shell::open_app_services(dir.path(), desktop.platform());
  if (!services) {
    state.SkipWithError("cannot open the services");
    return;
  }
  auto& windows = desktop.windows();
  desktop.processes().set_image_path(700, "C:\\Program Files\\Editor\\editor.exe");
  const platform::Wnd editor = windows.add_window({.pid = 700, .class_name = "EditorWindow"});
  const platform::Wnd field = windows.add_window({.pid = 700, .class_name = "Edit", .parent = editor});
  const platform::Wnd main = windows.add_window({.pid = desktop.processes().self_pid(), .class_name = "marlovent"});
  auto app_windows = std::make_shared<BenchWindows>(windows, main);
  services->registry->manage(std::static_pointer_cast<clipboard::AppWindows>(app_windows));
  windows.activate(editor);
  windows.focus_control(editor, field);
  services->paste_target->capture(*app_windows);

  if (history::save_plain_text(*services->repository, "a pasted line of text") != history::SaveOutcome::Saved) {
    state.SkipWithError("cannot save the item");
    return;
  }
  const commands::Dispatcher dispatcher(commands::build_command_table(desktop.platform()), services->registry);
  const auto app = std::make_shared<NoPage>();
  const core::Json args = {{"id", 1}};

  double virtual_ms = 0.0;
  std::int64_t failures = 0;
  for (auto _ : state) {
    state.PauseTiming();
    windows.set_visible(main, true);
    windows.set_text(field, "");
    if (forced) windows.activate(main);
    state.ResumeTiming();

    const core::Mono before = desktop.clock().mono();
    bool ok = false;
    commands::CommandCall call{"paste_clipboard_item", args, "main", app,
                               commands::Reply([&](std::string) { ok = true; }, [&](std::string) {})};
    dispatcher.dispatch_command(std::move(call));
    virtual_ms = core::elapsed_ms(before, desktop.clock().mono());
    if (!ok) ++failures;
  }
  if (failures > 0) state.SkipWithError("a paste failed");
  state.counters["virtual_ms"] = virtual_ms;
}
BENCHMARK(BM_PasteHistoryItemToLastKey)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
