// The paste keys through the desktop's remote-desktop portal, as the
// program sends them where the compositor has no virtual keyboard:
//
//   marlovent-portal-keyboard-probe TOKEN_FILE
//
// connects, waits for the desktop's grant (up to a minute), sends Ctrl+V
// and prints how many of its four key events were accepted.
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/vk.h"
#include "platform/wayland/portal_keyboard.h"

int main(int argc, char** argv) {
  using namespace marlovent::platform;
  using namespace marlovent::platform::wayland;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s TOKEN_FILE\n", argv[0]);
    return 2;
  }
  auto bus = PortalBus::connect();
  if (!bus) {
    std::fprintf(stderr, "%s\n", bus.error().c_str());
    return 1;
  }
  auto keyboard = PortalKeyboard::connect(std::move(*bus), PortalTokenStore(argv[1]));
  if (!keyboard) {
    std::fprintf(stderr, "%s\n", keyboard.error().c_str());
    return 1;
  }
  const InputEvent paste[] = {InputEvent::key_down(VK_CONTROL), InputEvent::key_down(Vk{'V'}),
                              InputEvent::key_up(Vk{'V'}), InputEvent::key_up(VK_CONTROL)};
  // Nothing is accepted before the grant; the first key of the batch tells.
  std::size_t accepted = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (accepted == 0 && std::chrono::steady_clock::now() < deadline) {
    accepted = (*keyboard)->send(std::span(paste, 1));
    if (accepted == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (accepted == 1) accepted += (*keyboard)->send(std::span(paste).subspan(1));
  std::printf("%zu\n", accepted);
  return accepted == 4 ? 0 : 1;
}
