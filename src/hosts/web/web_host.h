#pragma once

// The web host: our page over loopback HTTP, for a person without a desktop
// and for the end-to-end tests.
//
// Entry (what main() calls):
//
//   host::web::WebHostOptions options{.data_dir = data_dir};
//   return host::web::run_web_host(options, backend, dispatcher, services.registry,
//                                  [&](host::Host& h, host::Bridge& b) { return setup(h, b); });
//
// run_web_host makes the host, creates the hidden `main` window from the
// application configuration, calls `setup` on the main thread (tray,
// shortcuts, showing main: the shell's part; a failure text ends start-up
// with exit code 101 after printing it on standard error), prints exactly one
// line on standard output,
//
//   http://127.0.0.1:PORT/?t=TOKEN
//
// and runs the loop until request_exit; it returns the exit code.
//
// HTTP surface (every request: Host "127.0.0.1:PORT", a matching Origin when
// one is sent, and the token cookie; else 403):
//   GET  /?t=TOKEN             sets the HttpOnly SameSite=Strict cookie, redirects to /desktop
//   GET  /desktop              every window as a same-origin iframe on a virtual screen
//   GET  /index.html?...&wid=  the page of one window; other embedded files at their keys
//   POST /attach {wid}         a page (re)loaded: its old listeners are dropped
//   POST /detach {wid}         a page went away
//   POST /ipc {wid,id,cmd,args}  one call; application/octet-stream bodies carry
//                              raw bytes with wid, id and cmd in the query
//   GET  /events?wid=W         server-sent events: the messages of window W
//   GET  /events?wid=desktop   every window's messages as {wid, message} and the
//                              desktop's state as {desktop: ...}
//   POST /desktop/screen {width,height,scale}  the virtual screen's size
//   POST /desktop/close {wid}  the title bar's close button (a close request)
//   POST /desktop/dialog {id, path|null}  the answer of a pending dialog
//   POST /desktop/tray {item?}  the drawn tray icon: a menu item, or a left click
//   GET  /asset/<encodeURIComponent(path)>  files inside the asset scope
//   /sim/...                   the sim desktop's controls; only on the sim platform, not
//                              where this display's desktop stands in for it

#include <cstdint>
#include <cstdio>
#include "core/expected.h"
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "commands/dispatcher.h"
#include "core/state_registry.h"
#include "hosts/bridge.h"
#include "host_api/host.h"
#include "platform/platform.h"

namespace marlovent::host::web {

struct WebHostOptions {
  // The application data folder: the asset scope lives under it.
  std::filesystem::path data_dir{};
  // 0: a free port chosen by the system.
  std::uint16_t port = 0;
  // Where the one URL line goes.
  std::FILE* url_out = stdout;
  // Copies, windows and input are this display's, though the backend is the
  // sim's: its controls would act on a clipboard and windows nobody uses,
  // and the page would call the desktop simulated.
  bool real_desktop = false;
};

using Setup = std::function<core::Expected<void, std::string>(Host& host, Bridge& bridge)>;

int run_web_host(const WebHostOptions& options, platform::PlatformBackend& backend,
                 const commands::Dispatcher& dispatcher, std::shared_ptr<core::StateRegistry> registry,
                 Setup setup);

}  // namespace marlovent::host::web
