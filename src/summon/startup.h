#pragma once

#include <memory>

#include "host_api/host.h"
#include "platform/platform.h"
#include "summon/background.h"
#include "summon/shell.h"

// What setup starts of the window code, in its order: the shell once the
// services (the paste target among them) are registered, the stored
// shortcuts, then the outside-click watcher, the surface mouse hook and the
// search key hook.
namespace marlovent::summon {

// Makes the shell and registers it in the host's state registry, with the
// program's windows as the paste code sees them (clipboard::AppWindows).
// Idempotent.
std::shared_ptr<Shell> prepare_shell(host::Host& host, const platform::Platform& platform);
// Each does nothing when no shell is registered.
void start_stored_shortcuts(host::Host& host);
void start_outside_click_watcher(host::Host& host, Background& background);
void start_surface_hook(host::Host& host, Background& background);
void start_search_key_hook(host::Host& host, Background& background);

}  // namespace marlovent::summon
