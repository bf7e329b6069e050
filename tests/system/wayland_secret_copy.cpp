// A Wayland client of the tests that copies as a password manager does: a
// text offered beside x-kde-passwordManagerHint ("secret"), through the
// compositor's clipboard-manager protocol, so it needs no window. wl-copy
// offers one type at a time, and this copy needs two. It serves the copy
// until another program copies, and prints "copied" once it is offered.
//
//   marlovent-wayland-secret-copy TEXT
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

struct State {
  wl_seat* seat = nullptr;
  zwlr_data_control_manager_v1* manager = nullptr;
  std::string text;
  bool cancelled = false;
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  auto* state = static_cast<State*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && state->seat == nullptr) {
    state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
    state->manager = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
  }
}
void global_remove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kRegistry{&global, &global_remove};

void send(void* data, zwlr_data_control_source_v1*, const char* mime, std::int32_t fd) {
  const auto* state = static_cast<State*>(data);
  const std::string bytes = std::strcmp(mime, "x-kde-passwordManagerHint") == 0 ? "secret" : state->text;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  ::close(fd);
}
void cancelled(void* data, zwlr_data_control_source_v1*) { static_cast<State*>(data)->cancelled = true; }
constexpr zwlr_data_control_source_v1_listener kSource{&send, &cancelled};

void data_offer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  zwlr_data_control_offer_v1_destroy(offer);
}
void selection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}
void finished(void* data, zwlr_data_control_device_v1*) { static_cast<State*>(data)->cancelled = true; }
void primary_selection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}
constexpr zwlr_data_control_device_v1_listener kDevice{&data_offer, &selection, &finished, &primary_selection};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  State state;
  state.text = argv[1];
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return 1;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &state);
  wl_display_roundtrip(display);
  if (state.seat == nullptr || state.manager == nullptr) return 1;
  zwlr_data_control_device_v1* device = zwlr_data_control_manager_v1_get_data_device(state.manager, state.seat);
  zwlr_data_control_device_v1_add_listener(device, &kDevice, &state);
  zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(state.manager);
  zwlr_data_control_source_v1_add_listener(source, &kSource, &state);
  for (const char* mime : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "x-kde-passwordManagerHint"}) {
    zwlr_data_control_source_v1_offer(source, mime);
  }
  zwlr_data_control_device_v1_set_selection(device, source);
  wl_display_roundtrip(display);
  std::printf("copied\n");
  std::fflush(stdout);
  while (!state.cancelled && wl_display_dispatch(display) != -1) {
  }
  zwlr_data_control_source_v1_destroy(source);
  zwlr_data_control_device_v1_destroy(device);
  wl_display_disconnect(display);
  return 0;
}
