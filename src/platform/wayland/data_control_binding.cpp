/*
 * Binds the clipboard manager and creates its devices and sources, hiding from callers which of
 * two protocols is in use. The staging flag set at binding time decides which protocol's creation
 * call runs later, while the pointers carry wlroots types either way. That disguise rests on the
 * compile-time checks below, which stop the build if the request numbers or listener sizes of the
 * two protocols ever differ.
 */
#include "platform/wayland/data_control_binding.h"

#include <wayland-client.h>

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace marlovent::platform::wayland {

namespace {

// What lets one set of names serve both protocols.
static_assert(EXT_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE == ZWLR_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE);
// A generated request wrapper sends just its opcode on the object, so equal numbers let a
// wlroots-named call reach the same request on a staging object.
static_assert(EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE == ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE);
static_assert(EXT_DATA_CONTROL_MANAGER_V1_DESTROY == ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_SET_SELECTION == ZWLR_DATA_CONTROL_DEVICE_V1_SET_SELECTION);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_DESTROY == ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION == ZWLR_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION);
static_assert(EXT_DATA_CONTROL_SOURCE_V1_OFFER == ZWLR_DATA_CONTROL_SOURCE_V1_OFFER);
static_assert(EXT_DATA_CONTROL_SOURCE_V1_DESTROY == ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_OFFER_V1_RECEIVE == ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE);
static_assert(EXT_DATA_CONTROL_OFFER_V1_DESTROY == ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);
// Listeners are structs of function pointers, so equal sizes mean equally many handlers; the order
// and signatures of these are not checked here.
static_assert(sizeof(ext_data_control_device_v1_listener) == sizeof(zwlr_data_control_device_v1_listener));
static_assert(sizeof(ext_data_control_source_v1_listener) == sizeof(zwlr_data_control_source_v1_listener));
static_assert(sizeof(ext_data_control_offer_v1_listener) == sizeof(zwlr_data_control_offer_v1_listener));

// With wlroots, primary_selection() needs a bound version of at least 2, so lowering this would
// turn it off.
constexpr std::uint32_t kWlrVersion = 2;
constexpr std::uint32_t kExtVersion = 1;

}  // namespace

std::optional<DataControlBinding> bind_data_control(WaylandSession& session) {
  if (session.offers(ext_data_control_manager_v1_interface.name)) {
    auto* manager = session.bind(&ext_data_control_manager_v1_interface, kExtVersion);
    // If the staging bind yields nothing, control falls through to the wlroots protocol. The cast
    // changes only the pointer's static type, so `staging` must record what the object really is.
    if (manager != nullptr)
      return DataControlBinding{static_cast<zwlr_data_control_manager_v1*>(manager), true,
                                session.bound_version(ext_data_control_manager_v1_interface.name, kExtVersion)};
  }
  auto* manager = session.bind(&zwlr_data_control_manager_v1_interface, kWlrVersion);
  if (manager == nullptr) return std::nullopt;
  return DataControlBinding{static_cast<zwlr_data_control_manager_v1*>(manager), false,
                            session.bound_version(zwlr_data_control_manager_v1_interface.name, kWlrVersion)};
}

zwlr_data_control_device_v1* get_data_device(const DataControlBinding& binding, wl_seat* seat) {
  // The creation call fixes the new object's interface, so it must match the manager actually
  // bound; hence the cast back to the staging type below.
  if (!binding.staging) return zwlr_data_control_manager_v1_get_data_device(binding.manager, seat);
  auto* manager = reinterpret_cast<ext_data_control_manager_v1*>(binding.manager);
  return reinterpret_cast<zwlr_data_control_device_v1*>(ext_data_control_manager_v1_get_data_device(manager, seat));
}

// Branches as get_data_device does: a staging source is returned under the wlroots type, and later
// requests on it rely on the matching opcodes.
zwlr_data_control_source_v1* create_data_source(const DataControlBinding& binding) {
  if (!binding.staging) return zwlr_data_control_manager_v1_create_data_source(binding.manager);
  auto* manager = reinterpret_cast<ext_data_control_manager_v1*>(binding.manager);
  return reinterpret_cast<zwlr_data_control_source_v1*>(ext_data_control_manager_v1_create_data_source(manager));
}

}  // namespace marlovent::platform::wayland
