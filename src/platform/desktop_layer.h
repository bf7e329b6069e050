#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/record_fields.h"

namespace marlovent::platform {

// Which desktop the process serves, as the page needs to know it: a Wayland
// compositor hands a client no other program's input and binds no global
// key for it, so the page offers fewer switches there.
enum class DesktopLayer : std::uint8_t {
  X11,
  Wayland,
  // A Wayland session whose compositor has no clipboard protocol for
  // programs in the background, served by the x11 layer through XWayland.
  XWayland,
  // GNOME Shell on Wayland, served by our extension inside the shell.
  Gnome,
  // No desktop backend: the sim's own desktop, as in the web host's trial.
  Simulated,
};

constexpr auto describe(const DesktopLayer*) {
  return core::words("DesktopLayer", std::to_array<std::pair<DesktopLayer, std::string_view>>({
                                         {DesktopLayer::X11, "x11"},
                                         {DesktopLayer::Wayland, "wayland"},
                                         {DesktopLayer::XWayland, "xwayland"},
                                         {DesktopLayer::Gnome, "gnome"},
                                         {DesktopLayer::Simulated, "sim"},
                                     }));
}

inline core::Json to_json_value(DesktopLayer layer) { return core::encode_value(layer); }

// Our GNOME Shell extension, as the settings page shows it: in use, off
// (not installed, not enabled, or installed since the shell started), or
// there and failing; none outside GNOME on Wayland.
enum class GnomeExtension : std::uint8_t { NotGnome, Active, Off, Failed };

constexpr auto describe(const GnomeExtension*) {
  return core::words("GnomeExtension", std::to_array<std::pair<GnomeExtension, std::string_view>>({
                                           {GnomeExtension::NotGnome, "none"},
                                           {GnomeExtension::Active, "active"},
                                           {GnomeExtension::Off, "off"},
                                           {GnomeExtension::Failed, "failed"},
                                       }));
}

inline core::Json to_json_value(GnomeExtension state) { return core::encode_value(state); }

// The layer with what its desktop lets the page offer beyond it.
struct DesktopLayerInfo {
  DesktopLayer layer = DesktopLayer::Simulated;
  // The window in front can be copied off the screen (for screen OCR).
  bool screen_copy = false;
  GnomeExtension gnome_extension = GnomeExtension::NotGnome;
  friend bool operator==(const DesktopLayerInfo&, const DesktopLayerInfo&) = default;
};

constexpr auto describe(const DesktopLayerInfo*) {
  return core::record("DesktopLayerInfo", core::field("layer", &DesktopLayerInfo::layer),
                      core::field("screenCopy", &DesktopLayerInfo::screen_copy),
                      core::field("gnomeExtension", &DesktopLayerInfo::gnome_extension));
}

inline core::Json to_json_value(const DesktopLayerInfo& info) { return core::encode_record(info); }

}  // namespace marlovent::platform
