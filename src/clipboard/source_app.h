#pragma once

// The application a copy came from: the executable file name of the process
// that owns the foreground window, as the system reports it (not
// normalised), and the name the program gives itself on the desktop when
// it has one. Every failure of the lookup means "no source".

#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.h"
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

// Where a copy came from, as the clipboard tells its owner: the owner's
// process where the backend knows it, none where it could not find one, and
// the window in front only where the backend cannot tell owners at all.
std::optional<SourceApp> copy_source_app(const platform::CopyFacts& facts, platform::Desktop& desktop,
                                         platform::Processes& processes);
// The executable file names of the programs a windowless owner may be
// copying for (platform::Processes::kin), and of each possible owner and its
// kin where the owner is one of a few; empty for an owner with a window.
std::vector<std::string> copy_source_kin(const platform::CopyFacts& facts, platform::Processes& processes);

}  // namespace marlovent::clipboard
