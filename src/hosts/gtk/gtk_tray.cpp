#include "hosts/gtk/gtk_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <vector>

#include "core/private_files.h"
#include "hosts/gtk/gobject_ref.h"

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

}  // namespace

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
