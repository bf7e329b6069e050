#include "clipboard/source_app.h"

#include "platform/paste_keys.h"

namespace marlovent::clipboard {
namespace {

std::optional<std::string> process_of(platform::Desktop& desktop, platform::Processes& processes,
                                      platform::Wnd window) {
  if (!window) return std::nullopt;
  const std::uint32_t pid = desktop.pid_of(window);
  const auto image = pid == 0 ? std::nullopt : processes.image_path(pid);
  if (!image || image->empty()) {
    // A window whose process cannot be read (Wayland names none, a
    // sandbox hides it) is still known by the program its class or
    // application id names: "firefox-esr" keeps its per-program rules.
    const auto named = desktop.class_name(window);
    if (!named || named->empty()) return std::nullopt;
    return platform::program_of_app_id(*named);
  }
  const auto separator = image->find_last_of("\\/");
  if (separator == std::string::npos) return *image;
  return image->substr(separator + 1);
}

}  // namespace

std::optional<std::string> foreground_source_app(platform::Desktop& desktop, platform::Processes& processes) {
  return process_of(desktop, processes, desktop.foreground());
}

std::optional<SourceApp> foreground_source_app_named(platform::Desktop& desktop, platform::Processes& processes) {
  const platform::Wnd window = desktop.foreground();
  auto process = process_of(desktop, processes, window);
  if (!process) return std::nullopt;
  SourceApp source{std::move(*process), std::nullopt};
  source.name = processes.app_name(source.process, desktop.class_name(window).value_or(""));
  return source;
}

}  // namespace marlovent::clipboard
