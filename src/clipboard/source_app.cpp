#include "clipboard/source_app.h"

namespace marlovent::clipboard {

std::optional<std::string> foreground_source_app(platform::Desktop& desktop, platform::Processes& processes) {
  const platform::Wnd window = desktop.foreground();
  if (!window) return std::nullopt;
  const std::uint32_t pid = desktop.pid_of(window);
  if (pid == 0) return std::nullopt;
  const auto image = processes.image_path(pid);
  if (!image || image->empty()) return std::nullopt;
  const auto separator = image->find_last_of("\\/");
  if (separator == std::string::npos) return *image;
  return image->substr(separator + 1);
}

}  // namespace marlovent::clipboard
