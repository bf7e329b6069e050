#pragma once

#include <string_view>

#include "core/json.h"
#include "host_api/host.h"
#include "hosts/web/web_desktop.h"
#include "platform/sim/sim_desktop.h"

namespace marlovent::host::web {

// The sim desktop's controls for browser tests and outside scripts: what
// another program does (copies, opens and focuses windows, moves the
// cursor, clicks the tray), and what can be read back (the input we
// injected, our windows' traits, the clipboard). Served only when the
// platform is the sim; a real desktop never gets these routes.
class SimControls {
 public:
  SimControls(WebDesktop& host, platform::sim::SimDesktop& sim) : host_(host), sim_(sim) {}

  // Actions (POST /sim/ACTION with a JSON body):
  //   clipboard {text}            another program copies a text
  //   window {pid, className, title, rect:{left,top,right,bottom}, visible, exePath}  -> {id}
  //   focus {id}                  the user activates that window
  //   cursor {x, y}               the pointer moves (physical pixels)
  //   monitors [{name, area:{left,top,right,bottom}, workArea?, scaleFactor, primary}]
  //   tray {item} | {click: "left"|"double"}  the tray icon is used
  //   advance {ms}                the virtual clock moves on
  // and GET /sim/state: {windows, input, clipboard, desktop}.
  Result<core::Json> act(std::string_view action, const core::Json& body);
  core::Json state();

 private:
  WebDesktop& host_;
  platform::sim::SimDesktop& sim_;
};

}  // namespace marlovent::host::web
