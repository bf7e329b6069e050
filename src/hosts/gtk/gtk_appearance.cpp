#include "hosts/gtk/gtk_appearance.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdint>

namespace marlovent::host::gtk {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// A portal that does not answer within this leaves the GTK theme's choice.
constexpr int kCallTimeoutMs = 5000;

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light;
// anything else is read as no preference.
enum class ColorScheme { NoPreference, PreferDark, PreferLight };

struct Follower {
  GDBusConnection* bus = nullptr;
  // GTK's preference before the portal said anything: the theme's own.
  gboolean theme_prefers_dark = FALSE;
};

// The value as the portal sends it: a uint32, inside one variant (ReadOne,
// SettingChanged) or two (the older Read).
ColorScheme scheme_of(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  ColorScheme scheme = ColorScheme::NoPreference;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    const std::uint32_t v = g_variant_get_uint32(inner);
    if (v == 1) scheme = ColorScheme::PreferDark;
    if (v == 2) scheme = ColorScheme::PreferLight;
  }
  g_variant_unref(inner);
  return scheme;
}

void apply(const Follower& follower, ColorScheme scheme) {
  const gboolean dark = scheme == ColorScheme::PreferDark    ? TRUE
                        : scheme == ColorScheme::PreferLight ? FALSE
                                                             : follower.theme_prefers_dark;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer raw) {
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (g_strcmp0(name_space, kNamespace) == 0 && g_strcmp0(key, kKey) == 0) {
    apply(*static_cast<Follower*>(raw), scheme_of(value));
  }
  g_variant_unref(value);
}

void on_read(GObject* source, GAsyncResult* result, gpointer raw) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    // No portal, or one without the appearance setting: the theme's choice.
    g_error_free(error);
    return;
  }
  GVariant* value = g_variant_get_child_value(reply, 0);
  apply(*static_cast<Follower*>(raw), scheme_of(value));
  g_variant_unref(value);
  g_variant_unref(reply);
}

void read_scheme(Follower& follower, const char* method) {
  g_dbus_connection_call(follower.bus, kPortal, kPortalPath, kSettings, method, g_variant_new("(ss)", kNamespace, kKey),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &on_read, &follower);
}

void on_read_one(GObject* source, GAsyncResult* result, gpointer raw) {
  auto& follower = *static_cast<Follower*>(raw);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    // A portal older than ReadOne answers the same through Read.
    const bool older = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    g_error_free(error);
    if (older) read_scheme(follower, "Read");
    return;
  }
  GVariant* value = g_variant_get_child_value(reply, 0);
  apply(follower, scheme_of(value));
  g_variant_unref(value);
  g_variant_unref(reply);
}

void on_bus(GObject*, GAsyncResult* result, gpointer raw) {
  auto& follower = *static_cast<Follower*>(raw);
  GError* error = nullptr;
  follower.bus = g_bus_get_finish(result, &error);
  if (follower.bus == nullptr) {
    g_error_free(error);
    return;
  }
  // Subscribed before the first read: a change between the two is not lost.
  // A change reaches the web views made after it; this WebKit does not look
  // at GTK's preference again for a page already shown.
  g_dbus_connection_signal_subscribe(follower.bus, kPortal, kSettings, "SettingChanged", kPortalPath, kNamespace,
                                     G_DBUS_SIGNAL_FLAGS_NONE, &on_setting_changed, &follower, nullptr);
  g_dbus_connection_call(follower.bus, kPortal, kPortalPath, kSettings, "ReadOne",
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                         kCallTimeoutMs, nullptr, &on_read_one, &follower);
}

}  // namespace

void follow_desktop_color_scheme() {
  // Lives as long as the process, as the host does.
  auto* follower = new Follower;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &follower->theme_prefers_dark, nullptr);
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_bus, follower);
}

}  // namespace marlovent::host::gtk
