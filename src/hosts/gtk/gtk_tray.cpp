#include "hosts/gtk/gtk_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/private_files.h"
#include "hosts/gtk/gobject_ref.h"
#include "hosts/gtk/gtk_x11.h"

namespace marlovent::host::gtk {

struct GtkTray::State {
  GRef<AppIndicator> indicator;
  GtkWidget* menu = nullptr;  // owned by the indicator once set
  std::function<void(std::string_view)> on_menu;
  std::function<void(const platform::TrayIconEvent&)> on_icon;
  std::vector<std::unique_ptr<std::string>> ids;  // the items' ids, handed to their signals
};

namespace {

struct ItemData {
  GtkTray* tray;
  const std::string* id;
};

// Only a bus that is already there: asking GLib for "the" session bus
// would launch one of its own, where no tray host listens.
bool session_bus_configured() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
    return true;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  return runtime != nullptr && *runtime != '\0' &&
         std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", error);
}

bool session_bus_reachable() {
  if (!session_bus_configured()) return false;
  GError* error = nullptr;
  auto bus = GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  g_clear_error(&error);
  return static_cast<bool>(bus);
}

bool tray_host_running() {
  // A tray host on the bus may start after us (a panel at login), so the
  // bus itself is enough; without one the indicator falls back to an X tray.
  return session_bus_reachable() || x11_system_tray_running(gdk_display_get_default());
}

}  // namespace

bool GtkTray::shown() {
  if (!probed_.load()) {
    shown_ = host_.call_on_main<bool>([]() -> std::expected<bool, std::string> { return tray_host_running(); })
                 .value_or(false);
    probed_ = true;
  }
  return shown_.load();
}

GtkTray::GtkTray(Host& host, std::filesystem::path icon_dir) : host_(host), icon_dir_(std::move(icon_dir)) {}

GtkTray::~GtkTray() = default;

std::expected<void, std::string> GtkTray::create(const platform::TraySpec& spec,
                                                 std::function<void(std::string_view)> on_menu,
                                                 std::function<void(const platform::TrayIconEvent&)> on_icon) {
  return host_.call_on_main<void>([&]() -> std::expected<void, std::string> {
    if (state_) return std::unexpected(std::string("tray icon already exists"));
    auto state = std::make_unique<State>();
    state->on_menu = std::move(on_menu);
    state->on_icon = std::move(on_icon);

    std::string icon_name;
    if (spec.icon_png) {
      if (!core::write_private_file_atomic(icon_dir_ / (spec.id + ".png"), *spec.icon_png)) {
        return std::unexpected(std::string("the tray icon's image cannot be written"));
      }
      icon_name = spec.id;
    }
    state->indicator = GRef<AppIndicator>::adopt(
        app_indicator_new(spec.id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    if (!state->indicator) return std::unexpected(std::string("the tray icon cannot be made"));
    AppIndicator* indicator = state->indicator.get();
    if (spec.icon_png) app_indicator_set_icon_theme_path(indicator, icon_dir_.c_str());
    app_indicator_set_title(indicator, spec.tooltip.c_str());

    state->menu = gtk_menu_new();
    for (const auto& item : spec.items) {
      GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
      gtk_widget_set_sensitive(entry, item.enabled);
      state->ids.push_back(std::make_unique<std::string>(item.id));
      auto* data = new ItemData{this, state->ids.back().get()};
      g_signal_connect_data(
          entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer raw) {
            auto* d = static_cast<ItemData*>(raw);
            if (d->tray->state_ && d->tray->state_->on_menu) d->tray->state_->on_menu(*d->id);
          }),
          data, [](gpointer raw, GClosure*) { delete static_cast<ItemData*>(raw); }, GConnectFlags{});
      gtk_menu_shell_append(GTK_MENU_SHELL(state->menu), entry);
    }
    gtk_widget_show_all(state->menu);
    app_indicator_set_menu(indicator, GTK_MENU(state->menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    state_ = std::move(state);
    return {};
  });
}

}  // namespace marlovent::host::gtk
