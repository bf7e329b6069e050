#include "summon/window_mode.h"

namespace marlovent::summon {

std::string_view window_mode_name(std::uint8_t raw) {
  switch (raw) {
    case 1: return "shortcut_no_activate";
    case 2: return "interactive_search_or_settings";
    case 3: return "pasting";
    case 4: return "dragging";
    default: return "hidden";
  }
}

WindowMode window_mode_from_raw(std::uint8_t raw) {
  return raw <= 4 ? static_cast<WindowMode>(raw) : WindowMode::hidden;
}

}  // namespace marlovent::summon
