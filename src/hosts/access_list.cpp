/*
 * Decides whether a page may make a call, from static tables of plugin commands and window labels.
 * On first use keys turns the plugin table into two sorted lists of full keys, one of all commands
 * and one of the granted part, which then stay unchanged and serve every later lookup.
 * decide_access first sorts out names without the prefix, then unknown commands, and only then
 * weighs the caller's window, its origin and the grant. The returned spans point into static
 * storage, so callers may keep them.
 */
#include "hosts/access_list.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

namespace marlovent::host {
namespace {

constexpr std::string_view kPrefix = "plugin:";

// Labels are compared whole and by case, with no patterns: a window whose label is not listed here
// is refused every known host command, even a granted one.
constexpr std::array<std::string_view, 6> kWindows{
    "main",
    "marlovent-image-preview",
    "marlovent-snippet-candidates",
    "marlovent-text-preview",
    "marlovent-image-viewer",
    "marlovent-library",
};

// The views point at string literals, so they stay valid for the whole run. A name in commands but
// not in granted is refused; one in granted alone would be listed as allowed yet answered
// NotFound, so granted must stay a subset of commands.
struct Plugin {
  std::string_view name;
  std::vector<std::string_view> commands;
  std::vector<std::string_view> granted;
};

// Every command of every plugin, and the part of it the application grants
// to its windows. "shell_version" is the command that reports the host's
// own version.
const std::vector<Plugin>& plugins() {
  // Neither the plugins nor their commands need to be in order here, as keys sorts the finished
  // strings.
  static const std::vector<Plugin> all{
      {"app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "identifier",
        "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
        "shell_version", "supports_multiple_windows", "version"},
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
        "supports_multiple_windows", "version"}},
      {"dialog", {"message", "open", "save"}, {"open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}, {"emit", "emit_to", "listen", "unlisten"}},
      {"global-shortcut",
       {"is_registered", "register", "register_all", "unregister", "unregister_all"},
       {"is_registered", "register", "unregister"}},
      {"image",
       {"from_bytes", "from_path", "new", "rgba", "size"},
       {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"},
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}, {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater",
       {"check", "download", "download_and_install", "install"},
       {"check", "download", "download_and_install", "install"}},
      {"webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
        "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_position", "webview_show", "webview_size"},
       {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position",
        "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
        "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
        "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
        "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize",
        "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top",
        "set_background_color", "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
        "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations",
        "set_effects", "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_icon",
        "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
        "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
        "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
        "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
        "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
       {"activity_name", "available_monitors", "close", "create", "current_monitor", "cursor_position",
        "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
        "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "monitor_from_point",
        "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "set_always_on_top",
        "set_focus", "set_focusable", "set_ignore_cursor_events", "set_position", "set_size", "set_skip_taskbar",
        "show", "start_dragging", "start_resize_dragging", "theme", "title", "unminimize"}},
  };
  return all;
}

// known and allowed must stay sorted for the binary search in contains. allowed_views holds no
// text of its own but points into the strings of allowed, so copying a Keys would leave the copy's
// views on the original's strings.
struct Keys {
  std::vector<std::string> known;
  std::vector<std::string> allowed;
  std::vector<std::string_view> allowed_views;
};

const Keys& keys() {
  static const Keys built = [] {
    Keys k;
    for (const Plugin& plugin : plugins()) {
      for (std::string_view command : plugin.commands) {
        // Joins the parts into the form a call arrives in: "window" and "show" give
        // "plugin:window|show".
        k.known.push_back(fmt::format("{}{}|{}", kPrefix, plugin.name, command));
      }
      for (std::string_view command : plugin.granted) {
        k.allowed.push_back(fmt::format("{}{}|{}", kPrefix, plugin.name, command));
      }
    }
    std::ranges::sort(k.known);
    std::ranges::sort(k.allowed);
    // Taken only after the sort, which moves text between the strings and would leave earlier
    // views on the wrong keys. Returning k keeps the views valid, since moving a vector hands over
    // its elements in place.
    k.allowed_views.assign(k.allowed.begin(), k.allowed.end());
    return k;
  }();
  return built;
}

// Needs a list in ascending order. std::less<> compares the view with the stored strings directly,
// without building a std::string for each lookup.
bool contains(const std::vector<std::string>& sorted, std::string_view key) {
  return std::ranges::binary_search(sorted, key, std::less<>{});
}

}  // namespace

std::span<const std::string_view> allowed_window_labels() { return kWindows; }

std::span<const std::string_view> allowed_host_commands() { return keys().allowed_views; }

bool is_known_host_command(std::string_view name) { return contains(keys().known, name); }

// The order of the tests fixes the answer. For "main" on a local page, "plugin:dialog|open" is
// Allowed, "plugin:dialog|message" is known but not granted and so Refused, and
// "plugin:dialog|close" is NotFound.
AccessDecision decide_access(std::string_view command, std::string_view label, bool local) {
  // The match is exact: "Plugin:" or a bare command name counts as an application command, while
  // "plugin:" with nothing after it goes on and ends as NotFound.
  if (!command.starts_with(kPrefix)) return AccessDecision::Application;
  // Comes before the caller is looked at, so an unknown command gets NotFound from any window or
  // origin, and Refused always means that the command exists.
  if (!is_known_host_command(command)) return AccessDecision::NotFound;
  const bool window_covered = std::ranges::find(kWindows, label) != kWindows.end();
  // All three conditions must hold; a listed label on a page that is not local is refused just
  // like an unlisted one.
  if (local && window_covered && contains(keys().allowed, command)) return AccessDecision::Allowed;
  return AccessDecision::Refused;
}

std::string not_allowed_text(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

}  // namespace marlovent::host
