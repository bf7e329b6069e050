/*
 * Steers GTK's choice of input-method module: the environment is gathered into an InputMethodScene
 * and choose_input_method_modules decides from it. replace_requested_xim writes its answer to the
 * process environment, so it has to run before GTK reads that; choose_input_method writes to the
 * default GtkSettings, so it needs GTK started. The second also asks the session bus which input
 * methods run, and a bus that can't be reached leaves the scene as it was.
 */
#include "hosts/gtk/gtk_input_method.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include "hosts/input_method_choice.h"

namespace marlovent::host::gtk {
namespace {

constexpr const char* kModuleVariable = "GTK_IM_MODULE";

InputMethodScene scene_from_environment() {
  InputMethodScene scene;
  if (const char* requested = std::getenv(kModuleVariable)) scene.requested = requested;
  if (const char* modifiers = std::getenv("XMODIFIERS")) scene.x_modifiers = modifiers;
  scene.locale = character_locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  return scene;
}

// Asks the bus daemon, not the named service, so the question doesn't start it. Blocks for at most
// a second; an error or a timeout counts as not running.
bool name_has_owner(GDBusConnection* bus, const char* name) {
  constexpr int kTimeoutMs = 1000;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr,
                                                &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

}  // namespace

void replace_requested_xim() {
  const InputMethodScene scene = scene_from_environment();
  if (!scene.requested) return;
  if (const auto modules = choose_input_method_modules(scene)) ::setenv(kModuleVariable, modules->c_str(), 1);
}

void choose_input_method() {
  InputMethodScene scene = scene_from_environment();
  // Returns before the bus is touched, so only a start where XIM could be picked pays for the
  // blocking calls.
  if (!gtk_may_pick_xim(scene)) return;
  GError* error = nullptr;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
    scene.ibus_running = name_has_owner(bus, "org.freedesktop.IBus");
    scene.fcitx5_running = name_has_owner(bus, "org.fcitx.Fcitx5");
    g_object_unref(bus);
  } else {
    g_clear_error(&error);
  }
  const auto modules = choose_input_method_modules(scene);
  if (modules) g_object_set(gtk_settings_get_default(), "gtk-im-module", modules->c_str(), nullptr);
}

}  // namespace marlovent::host::gtk
