#pragma once

// The application a copy came from: the executable file name of the process
// that owns the foreground window, as the system reports it (not
// normalised). Every failure of the lookup means "no source".

#include <optional>
#include <string>

#include "platform/desktop.h"
#include "platform/processes.h"

namespace marlovent::clipboard {

std::optional<std::string> foreground_source_app(platform::Desktop& desktop, platform::Processes& processes);

}  // namespace marlovent::clipboard
