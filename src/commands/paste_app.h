#pragma once

#include <memory>

#include "clipboard/paste_engine.h"
#include "commands/binding.h"
#include "platform/platform.h"

namespace marlovent::commands {

// The application handle of a paste. Besides the handle itself it brings
// the two things a paste reaches through the application: the recorded
// paste target and the program's windows, both registered by setup. Either
// may be missing (a tool without windows); the paste then fails as a
// window failure before the clipboard is touched.
struct PasteApp {
  struct Value {
    std::shared_ptr<AppHandle> app;
    std::shared_ptr<clipboard::PasteTarget> target;
    std::shared_ptr<clipboard::AppWindows> windows;
  };

  ParamInfo info() const { return {"app", "app", ""}; }
  core::Expected<Value, std::string> obtain(const Invocation& in) const {
    return Value{in.call.app, in.registry.try_get<clipboard::PasteTarget>(),
                 in.registry.try_get<clipboard::AppWindows>()};
  }
  static const Value& pass(Value& value) { return value; }
};

// Runs `paste` with the context of this call, or fails as a window failure
// when the application has no paste target or windows.
template <class Paste>
clipboard::OutputResult<void> with_paste_context(const PasteApp::Value& app, const platform::Platform& platform,
                                                 Paste&& paste) {
  if (!app.target || !app.windows) {
    return std::unexpected(clipboard::ClipboardOutputError::window("the application has no windows to paste from"));
  }
  clipboard::PasteContext context{platform.clipboard, platform.input, platform.clock, *app.target, *app.windows};
  return paste(context);
}

}  // namespace marlovent::commands
