#include "hosts/gtk/gtk_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator-enum-types.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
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

// AppIndicator with a fallback icon of our own for desktops whose tray is an
// X one (XEmbed) and no StatusNotifierWatcher listens. The library's own
// fallback names its GtkStatusIcon after the icon is up, which makes GTK
// take the shown icon's window down and put it up anew, and GDK then warns
// "gdk_window_thaw_toplevel_updates: assertion ... failed" on every start.
// This one leaves the icon's window class as the program's and otherwise
// does what the library's does: the icon follows the indicator's status and
// image, and either click opens the indicator's menu.
struct MarloventIndicator {
  AppIndicator parent;
};

struct MarloventIndicatorClass {
  AppIndicatorClass parent_class;
};

G_DEFINE_TYPE(MarloventIndicator, marlovent_indicator, APP_INDICATOR_TYPE)

G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // GtkStatusIcon is how GTK 3 reaches an X tray

void follow_indicator(AppIndicator* indicator, GtkStatusIcon* icon) {
  const char* name = app_indicator_get_icon(indicator);
  const char* theme_path = app_indicator_get_icon_theme_path(indicator);
  std::error_code error;
  const auto file = theme_path != nullptr && name != nullptr
                        ? std::filesystem::path(theme_path) / (std::string(name) + ".png")
                        : std::filesystem::path();
  if (!file.empty() && std::filesystem::is_regular_file(file, error)) {
    gtk_status_icon_set_from_file(icon, file.c_str());
  } else if (name != nullptr && *name != '\0') {
    gtk_status_icon_set_from_icon_name(icon, name);
  }
  if (const char* title = app_indicator_get_title(indicator)) {
    gtk_status_icon_set_title(icon, title);
    gtk_status_icon_set_tooltip_text(icon, title);
  }
  gtk_status_icon_set_visible(icon, app_indicator_get_status(indicator) != APP_INDICATOR_STATUS_PASSIVE);
}

void popup_indicator_menu(AppIndicator* indicator) {
  if (GtkMenu* menu = app_indicator_get_menu(indicator)) gtk_menu_popup_at_pointer(menu, nullptr);
}

GtkStatusIcon* make_fallback_icon(AppIndicator* indicator) {
  GtkStatusIcon* icon = gtk_status_icon_new();
  follow_indicator(indicator, icon);
  const auto follow = +[](AppIndicator* source, gpointer data) { follow_indicator(source, GTK_STATUS_ICON(data)); };
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ICON, G_CALLBACK(follow), icon);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS,
                   G_CALLBACK(+[](AppIndicator* source, const gchar*, gpointer data) {
                     follow_indicator(source, GTK_STATUS_ICON(data));
                   }),
                   icon);
  g_signal_connect(indicator, "notify::title",
                   G_CALLBACK(+[](AppIndicator* source, GParamSpec*, gpointer data) {
                     follow_indicator(source, GTK_STATUS_ICON(data));
                   }),
                   icon);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ICON_THEME_PATH,
                   G_CALLBACK(+[](AppIndicator* source, const gchar*, gpointer data) {
                     follow_indicator(source, GTK_STATUS_ICON(data));
                   }),
                   icon);
  g_signal_connect(icon, "activate",
                   G_CALLBACK(+[](GtkStatusIcon*, gpointer data) { popup_indicator_menu(APP_INDICATOR(data)); }),
                   indicator);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer data) {
                     popup_indicator_menu(APP_INDICATOR(data));
                   }),
                   indicator);
  return icon;
}

// A tray host came on the bus after all: the indicator shows there.
void drop_fallback_icon(AppIndicator* indicator, GtkStatusIcon* icon) {
  g_signal_handlers_disconnect_by_data(indicator, icon);
  g_signal_handlers_disconnect_by_data(icon, indicator);
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}

G_GNUC_END_IGNORE_DEPRECATIONS

void marlovent_indicator_class_init(MarloventIndicatorClass* klass) {
  klass->parent_class.fallback = &make_fallback_icon;
  klass->parent_class.unfallback = &drop_fallback_icon;
}

void marlovent_indicator_init(MarloventIndicator*) {}

AppIndicator* new_indicator(const std::string& id, const std::string& icon_name) {
  // The category as app_indicator_new passes it: the enum value's nick.
  auto* categories = static_cast<GEnumClass*>(g_type_class_ref(APP_INDICATOR_TYPE_INDICATOR_CATEGORY));
  const GEnumValue* category = g_enum_get_value(categories, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  auto* indicator = static_cast<AppIndicator*>(g_object_new(marlovent_indicator_get_type(), "id", id.c_str(),
                                                            "category", category ? category->value_nick : nullptr,
                                                            "icon-name", icon_name.c_str(), nullptr));
  g_type_class_unref(categories);
  return indicator;
}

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

// The icon's file as the indicator reads it: written when it is not there
// with these bytes. Left as it is when it already is, so that a start on a
// disk without room still gets its tray; an older image there serves when
// the new one cannot be written.
bool icon_file_ready(const std::filesystem::path& path, const std::string& png) {
  std::ifstream in(path, std::ios::binary);
  if (std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) == png) return true;
  if (core::write_private_file_atomic(path, png)) return true;
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

bool GtkTray::shown() {
  if (!probed_.load()) {
    shown_ = host_.call_on_main<bool>([]() -> core::Expected<bool, std::string> { return tray_host_running(); })
                 .value_or(false);
    probed_ = true;
  }
  return shown_.load();
}

core::Expected<void, std::string> GtkTray::set_tooltip(std::string_view tooltip) {
  // Posted rather than waited for: the storing thread that calls this must
  // not wait on a main thread that may be waiting to join it.
  const bool posted = host_.run_on_main([this, text = std::string(tooltip)] {
    if (state_ && state_->indicator) app_indicator_set_title(state_->indicator.get(), text.c_str());
  });
  if (!posted) return std::unexpected(std::string("the tray's tooltip cannot be changed"));
  return {};
}

GtkTray::GtkTray(Host& host, std::filesystem::path icon_dir) : host_(host), icon_dir_(std::move(icon_dir)) {}

GtkTray::~GtkTray() = default;

core::Expected<void, std::string> GtkTray::create(const platform::TraySpec& spec,
                                                 std::function<void(std::string_view)> on_menu,
                                                 std::function<void(const platform::TrayIconEvent&)> on_icon) {
  return host_.call_on_main<void>([&]() -> core::Expected<void, std::string> {
    if (state_) return std::unexpected(std::string("tray icon already exists"));
    auto state = std::make_unique<State>();
    state->on_menu = std::move(on_menu);
    state->on_icon = std::move(on_icon);

    std::string icon_name;
    // Without its own image (a first start on a disk without room) the
    // tray shows the desktop's paste icon rather than none at all.
    const bool own_image = spec.icon_png && icon_file_ready(icon_dir_ / (spec.id + ".png"), *spec.icon_png);
    if (own_image) {
      icon_name = spec.id;
    } else if (spec.icon_png) {
      icon_name = "edit-paste";
    }
    state->indicator = GRef<AppIndicator>::adopt(new_indicator(spec.id, icon_name));
    if (!state->indicator) return std::unexpected(std::string("the tray icon cannot be made"));
    AppIndicator* indicator = state->indicator.get();
    if (own_image) app_indicator_set_icon_theme_path(indicator, icon_dir_.c_str());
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
