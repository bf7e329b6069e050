/*
 * Supplies two start-up facts: the options the main window is built from, and the per-user data
 * folder, worked out from the environment on each call without creating anything on disk.
 */
#include "host_api/app_config.h"

#include <cstdlib>

namespace marlovent::host {

WindowOptions main_window_options() {
  WindowOptions o;
  o.label = std::string(kMainLabel);
  o.url = "index.html";
  o.title = "Marlovent";
  o.width = 440;
  o.height = 600;
  o.min_width = 360;
  o.min_height = 420;
  o.center = false;
  o.visible = false;
  o.decorations = false;
  o.transparent = false;
  o.shadow = true;
  o.resizable = true;
  o.maximizable = true;
  o.minimizable = true;
  o.closable = true;
  o.maximized = false;
  o.always_on_top = false;
  o.skip_taskbar = true;
  o.focus = true;
  o.focusable = true;
  o.background_color = Rgba{246, 244, 239, 255};
  return o;
}

std::optional<std::filesystem::path> application_data_dir() {
  const auto absolute = [](const char* value) -> std::optional<std::filesystem::path> {
    // An unset variable counts the same as an empty one, and a relative value is refused too: with
    // XDG_DATA_HOME=data and HOME=/home/u the answer is /home/u/.local/share/com.marlovent.app.
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
  };
  if (auto xdg = absolute(std::getenv("XDG_DATA_HOME"))) return *xdg / kIdentifier;
  if (auto home = absolute(std::getenv("HOME"))) return *home / ".local" / "share" / kIdentifier;
  return std::nullopt;
}

}  // namespace marlovent::host
