#pragma once

// Putting a file-list item's paths to work: as one text for the clipboard,
// or shown in the desktop's file manager. The file manager is started with
// the one path as its only argument, never through a shell.

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <string>
#include <vector>

#include "platform/shell_open.h"
#include "storage/clipboard_repository.h"

namespace marlovent::history {

// The paths as text (anything that is not valid UTF-8 becomes U+FFFD),
// joined with CR LF, none after the last.
std::string file_paths_clipboard_text(const std::vector<std::filesystem::path>& paths);

enum class RevealOutcome { Shown, EmptyList, SourceMissing, ExplorerNotStarted };

// One path: the file shown selected in its folder. More: the first path's
// folder opened. The first path (and for several, its folder) must exist;
// a path that is not absolute counts as missing, so nothing relative to our
// own working folder, and nothing an opener could read as an option, is
// ever handed over.
RevealOutcome reveal_file_in_explorer(platform::ShellOpen& shell, const std::vector<std::filesystem::path>& paths);

core::Expected<void, std::string> open_file_item_location(storage::ClipboardRepository& repository,
                                                         platform::ShellOpen& shell, std::int64_t id);

}  // namespace marlovent::history
