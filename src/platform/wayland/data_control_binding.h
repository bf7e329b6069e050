#pragma once

// The clipboard-manager protocol the compositor offers: the staging one
// (ext-data-control) where it is there, else the wlroots one it replaces.
// Their requests and events are the same on the wire, so the clipboard
// speaks to either through the wlroots names; only the objects the manager
// makes carry the interface of the protocol actually bound, so that the
// library reads their events and the offers they announce by it.

#include <cstdint>
#include <optional>

#include "platform/wayland/wayland_session.h"

struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_source_v1;

namespace marlovent::platform::wayland {

struct DataControlBinding {
  zwlr_data_control_manager_v1* manager = nullptr;
  bool staging = false;
  std::uint32_t version = 0;
  // The primary selection came in the wlroots protocol's version 2, and is
  // in the staging one from the start.
  bool primary_selection() const { return staging || version >= 2; }
};

// Before the session starts; none when the compositor offers neither.
std::optional<DataControlBinding> bind_data_control(WaylandSession& session);
zwlr_data_control_device_v1* get_data_device(const DataControlBinding& binding, wl_seat* seat);
zwlr_data_control_source_v1* create_data_source(const DataControlBinding& binding);

}  // namespace marlovent::platform::wayland
