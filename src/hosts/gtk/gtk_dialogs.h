#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <vector>
#include <string>

#include "host_api/host.h"

namespace marlovent::host::gtk {

enum class DialogKind : std::uint8_t { Save, Open };

// Shows a native file chooser over the window `parent` finds (on the main
// thread, when the dialog opens) and blocks the calling thread
// (never the main thread) until the person answers: the chosen path, or
// none when cancelled.
Result<std::optional<std::string>> run_file_dialog(Host& host, std::function<::GtkWindow*()> parent,
                                                   DialogKind kind,
                                                   const std::optional<std::string>& title,
                                                   const std::optional<std::string>& default_path,
                                                   const std::vector<DialogFilter>& filters);

}  // namespace marlovent::host::gtk
