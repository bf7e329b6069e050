#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include "hosts/asset_scope.h"
#include "hosts/gtk/gobject_ref.h"

namespace marlovent::host::gtk {

// Our page's origin and the asset route, as web views see them.
inline constexpr std::string_view kPageOrigin = "marlovent://localhost/";
inline constexpr std::string_view kAssetOrigin = "asset://localhost/";

// The one web context every window shares: the two schemes registered
// (secure, CORS-enabled) and persistent storage under the data folder, so
// the page's local storage survives a restart.
struct WebContext {
  GRef<WebKitWebContext> context;
  AssetScope scope;
  // A GPU to render with (a DRM render node); without one the windows
  // paint without GL.
  bool gpu = false;
  explicit WebContext(const std::filesystem::path& data_dir) : scope(data_dir) {}
};

std::unique_ptr<WebContext> make_web_context(const std::filesystem::path& data_dir);

// Whether a DRM render node is there to render with.
bool render_node_present();

// Whether `uri` is a page of our own origin.
bool is_page_uri(std::string_view uri);

}  // namespace marlovent::host::gtk
