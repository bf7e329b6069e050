#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "host_api/host.h"

namespace marlovent::host {

// Runs one host command the access list allowed. `caller` is the calling
// page's label. Commands allowed but not offered by this host (tray, menu,
// path, image, updater, global shortcuts, ...) fail with the access-list
// refusal, as if they were not granted.
// The host commands this module implements (a subset of the allowed ones).
bool is_offered_host_command(std::string_view command);

Result<core::Json> run_host_command(Host& host, std::string_view caller, std::string_view command,
                                    const core::Json& args);

}  // namespace marlovent::host
