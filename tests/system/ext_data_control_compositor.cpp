// A stand-in compositor that offers the staging clipboard-manager protocol
// (ext-data-control): no compositor on a test machine does yet. It has one
// seat and no outputs; it offers the wlroots clipboard-manager protocol too,
// so that a client's choice between the two shows.
//
//   marlovent-ext-data-control-compositor SOCKET_NAME
//
// runs in $XDG_RUNTIME_DIR and reads commands on its standard input, one a
// line, answering each on its standard output:
//
//   set MIME TEXT   makes TEXT, offered as MIME, the selection (as another
//                   program's copy would); answers "ok"
//   get MIME        the selection's data as MIME, read from its owner, as
//                   one line (another program's paste); "none" without one
//   bound           which clipboard managers clients bound: "ext", "wlr"
//
// It serves one selection at a time, as a compositor does.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-server.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ext-data-control-v1-server-protocol.h"
#include "wlr-data-control-unstable-v1-server-protocol.h"

namespace {

struct Source {
  wl_resource* resource = nullptr;  // null for the selection of a command
  std::vector<std::string> types;
  std::string text;  // the command's data
};

struct Compositor {
  wl_display* display = nullptr;
  std::vector<wl_resource*> devices;
  std::shared_ptr<Source> selection;
  std::set<std::string> bound;
};

Compositor compositor;

void destroy_resource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

// Offers the current selection to one device: a new offer object, its types,
// then the selection event naming it.
void announce(wl_resource* device) {
  if (!compositor.selection) {
    ext_data_control_device_v1_send_selection(device, nullptr);
    return;
  }
  static const struct ext_data_control_offer_v1_interface offer_impl = {
      [](wl_client*, wl_resource* offer, const char* mime, int32_t fd) {
        auto* source = static_cast<std::weak_ptr<Source>*>(wl_resource_get_user_data(offer));
        auto live = source->lock();
        if (!live) {
          close(fd);
          return;
        }
        if (live->resource != nullptr) {
          ext_data_control_source_v1_send_send(live->resource, mime, fd);
        } else {
          (void)!write(fd, live->text.data(), live->text.size());
        }
        close(fd);
      },
      &destroy_resource,
  };
  wl_resource* offer = wl_resource_create(wl_resource_get_client(device), &ext_data_control_offer_v1_interface,
                                          wl_resource_get_version(device), 0);
  wl_resource_set_implementation(offer, &offer_impl, new std::weak_ptr<Source>(compositor.selection),
                                 [](wl_resource* r) {
                                   delete static_cast<std::weak_ptr<Source>*>(wl_resource_get_user_data(r));
                                 });
  ext_data_control_device_v1_send_data_offer(device, offer);
  for (const std::string& type : compositor.selection->types) ext_data_control_offer_v1_send_offer(offer, type.c_str());
  ext_data_control_device_v1_send_selection(device, offer);
}

void set_selection(std::shared_ptr<Source> source) {
  if (compositor.selection && compositor.selection->resource != nullptr && compositor.selection != source)
    ext_data_control_source_v1_send_cancelled(compositor.selection->resource);
  compositor.selection = std::move(source);
  for (wl_resource* device : compositor.devices) announce(device);
}

const struct ext_data_control_source_v1_interface source_impl = {
    [](wl_client*, wl_resource* resource, const char* mime) {
      (*static_cast<std::shared_ptr<Source>*>(wl_resource_get_user_data(resource)))->types.emplace_back(mime);
    },
    &destroy_resource,
};

const struct ext_data_control_device_v1_interface device_impl = {
    [](wl_client*, wl_resource*, wl_resource* source) {
      if (source == nullptr) return set_selection(nullptr);
      set_selection(*static_cast<std::shared_ptr<Source>*>(wl_resource_get_user_data(source)));
    },
    &destroy_resource,
    // The primary selection is not served here.
    [](wl_client*, wl_resource*, wl_resource*) {},
};

const struct ext_data_control_manager_v1_interface manager_impl = {
    [](wl_client* client, wl_resource* manager, uint32_t id) {
      wl_resource* resource =
          wl_resource_create(client, &ext_data_control_source_v1_interface, wl_resource_get_version(manager), id);
      auto* source = new std::shared_ptr<Source>(std::make_shared<Source>());
      (*source)->resource = resource;
      wl_resource_set_implementation(resource, &source_impl, source, [](wl_resource* r) {
        auto* owned = static_cast<std::shared_ptr<Source>*>(wl_resource_get_user_data(r));
        (*owned)->resource = nullptr;
        if (compositor.selection == *owned) set_selection(nullptr);
        delete owned;
      });
    },
    [](wl_client* client, wl_resource* manager, uint32_t id, wl_resource*) {
      wl_resource* device =
          wl_resource_create(client, &ext_data_control_device_v1_interface, wl_resource_get_version(manager), id);
      wl_resource_set_implementation(device, &device_impl, nullptr, [](wl_resource* r) {
        std::erase(compositor.devices, r);
      });
      compositor.devices.push_back(device);
      announce(device);
    },
    &destroy_resource,
};

const struct wl_seat_interface seat_impl = {
    [](wl_client*, wl_resource*, uint32_t) {},
    [](wl_client*, wl_resource*, uint32_t) {},
    [](wl_client*, wl_resource*, uint32_t) {},
    &destroy_resource,
};

// The wlroots manager is offered only to see whether a client picks it.
const struct zwlr_data_control_manager_v1_interface wlr_impl = {
    [](wl_client*, wl_resource* r, uint32_t) { wl_resource_post_no_memory(r); },
    [](wl_client*, wl_resource* r, uint32_t, wl_resource*) { wl_resource_post_no_memory(r); },
    &destroy_resource,
};

// One command line from standard input.
void run_command(const std::string& line) {
  const auto space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (verb == "bound") {
    std::string names;
    for (const std::string& name : compositor.bound) names += (names.empty() ? "" : " ") + name;
    std::cout << names << std::endl;
    return;
  }
  const auto second = rest.find(' ');
  const std::string mime = rest.substr(0, second);
  if (verb == "set") {
    auto source = std::make_shared<Source>();
    source->types = {mime};
    source->text = second == std::string::npos ? "" : rest.substr(second + 1);
    set_selection(source);
    wl_display_flush_clients(compositor.display);
    std::cout << "ok" << std::endl;
    return;
  }
  if (verb == "get") {
    const auto& selection = compositor.selection;
    if (!selection || selection->resource == nullptr) {
      std::cout << "none" << std::endl;
      return;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    ext_data_control_source_v1_send_send(selection->resource, mime.c_str(), ends[1]);
    close(ends[1]);
    wl_display_flush_clients(compositor.display);
    // The owner writes on a thread of its own: no request of it is needed.
    std::string data;
    for (;;) {
      pollfd ready{ends[0], POLLIN, 0};
      if (poll(&ready, 1, 30'000) <= 0) break;
      char chunk[4096];
      const ssize_t got = read(ends[0], chunk, sizeof chunk);
      if (got <= 0) break;
      data.append(chunk, static_cast<std::size_t>(got));
    }
    close(ends[0]);
    std::cout << data << std::endl;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SOCKET_NAME\n", argv[0]);
    return 2;
  }
  compositor.display = wl_display_create();
  if (wl_display_add_socket(compositor.display, argv[1]) != 0) {
    std::fprintf(stderr, "cannot listen on %s\n", argv[1]);
    return 1;
  }
  wl_global_create(compositor.display, &wl_seat_interface, 1, nullptr, [](wl_client* c, void*, uint32_t v, uint32_t id) {
    wl_resource* seat = wl_resource_create(c, &wl_seat_interface, static_cast<int>(v), id);
    wl_resource_set_implementation(seat, &seat_impl, nullptr, nullptr);
    wl_seat_send_capabilities(seat, 0);
  });
  wl_global_create(compositor.display, &zwlr_data_control_manager_v1_interface, 2, nullptr,
                   [](wl_client* c, void*, uint32_t v, uint32_t id) {
                     compositor.bound.insert("wlr");
                     wl_resource* r = wl_resource_create(c, &zwlr_data_control_manager_v1_interface,
                                                         static_cast<int>(v), id);
                     wl_resource_set_implementation(r, &wlr_impl, nullptr, nullptr);
                   });
  wl_global_create(compositor.display, &ext_data_control_manager_v1_interface, 1, nullptr,
                   [](wl_client* c, void*, uint32_t v, uint32_t id) {
                     compositor.bound.insert("ext");
                     wl_resource* r = wl_resource_create(c, &ext_data_control_manager_v1_interface,
                                                         static_cast<int>(v), id);
                     wl_resource_set_implementation(r, &manager_impl, nullptr, nullptr);
                   });
  wl_event_loop* loop = wl_display_get_event_loop(compositor.display);
  wl_event_loop_add_fd(
      loop, STDIN_FILENO, WL_EVENT_READABLE,
      [](int fd, uint32_t, void*) -> int {
        static std::string pending;
        char chunk[4096];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0) {
          wl_display_terminate(compositor.display);
          return 0;
        }
        pending.append(chunk, static_cast<std::size_t>(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
          const std::string line = pending.substr(0, end);
          pending.erase(0, end + 1);
          run_command(line);
        }
        return 0;
      },
      nullptr);
  std::cout << "ready" << std::endl;
  wl_display_run(compositor.display);
  wl_display_destroy_clients(compositor.display);
  wl_display_destroy(compositor.display);
  return 0;
}
