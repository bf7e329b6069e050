/*
 * Accepts a command line only if it is non-empty and free of ASCII control bytes; UTF-8 bytes
 * pass.
 */
#include "platform/autostart.h"

namespace marlovent::platform {

bool is_storable_command_line(std::string_view command_line) {
  for (const char c : command_line) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  return !command_line.empty();
}

}  // namespace marlovent::platform
