#pragma once

// The application a copy came from: the executable file name of the process
// that owns the foreground window, as the system reports it (not
// normalised), and the name the program gives itself on the desktop when
// it has one. Every failure of the lookup means "no source".

#include <optional>
#include <string>

#include "platform/desktop.h"
#include "platform/processes.h"

namespace marlovent::clipboard {

struct SourceApp {
  std::string process;
  std::optional<std::string> name;
};

std::optional<std::string> foreground_source_app(platform::Desktop& desktop, platform::Processes& processes);
// The same with the program's desktop name, for the label of a copy.
std::optional<SourceApp> foreground_source_app_named(platform::Desktop& desktop, platform::Processes& processes);

}  // namespace marlovent::clipboard
