#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "host_api/host.h"

namespace marlovent::host {

// What the program is, fixed when it is built.
inline constexpr std::string_view kProductName = "Marlovent";
inline constexpr std::string_view kVersion = MARLOVENT_VERSION;
// The data folder is named after it.
inline constexpr std::string_view kIdentifier = "com.marlovent.app";

// Sent with every page, by both hosts. Inline scripts, remote loads, plugins,
// a changed base URL and form posts are all refused; styles may be inline
// because the page sets element styles at run time.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' asset: data: blob:; connect-src 'self'; frame-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'";

// The one window declared up front: hidden, frameless, out of the taskbar,
// 440 x 600 (at least 360 x 420), background #f6f4ef.
WindowOptions main_window_options();

// $XDG_DATA_HOME/<identifier>, else $HOME/.local/share/<identifier>; none
// when neither variable gives an absolute folder.
std::optional<std::filesystem::path> application_data_dir();

}  // namespace marlovent::host
