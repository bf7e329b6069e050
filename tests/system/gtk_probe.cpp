// marlovent-gtk-probe DATA_DIR CHECK
//
// Runs the gtk host over DATA_DIR the way the program does (the embedded
// page in the hidden main window, the real command table on the sim
// desktop), waits for the page to be up, runs one check inside the page and
// prints its JSON result on standard output. Exit 0 when the check ran, 1
// when it could not, 2 on bad usage. For the system tests only.
#include <glib.h>

#include <cstdio>
#include <map>
#include <string>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "hosts/gtk/gtk_host.h"
#include "platform/sim/sim_desktop.h"

namespace {

using namespace marlovent;

// The page is up once its client answered its first call.
constexpr const char* kPageReady =
    "return document.readyState === 'complete' && !!window.__marlovent && !!window.__marloventHost";

const std::map<std::string, std::string>& checks() {
  static const std::map<std::string, std::string> table{
      // The main window's view is up, and the page's own command client
      // asks the back end for its version.
      {"version",
       "for (let i = 0; i < 100 && !document.querySelector('[data-view=MainWindow]'); i++) {"
       "  await new Promise(r => setTimeout(r, 100));"
       "}"
       "const version = await window.__marlovent.invoke('get_current_app_version');"
       "return {view: !!document.querySelector('[data-view=MainWindow]'), version, origin: location.origin,"
       "        host: window.__marloventHost};"},
      // A call straight through the message handler, as the page's client makes it.
      {"invoke",
       "const answer = await window.webkit.messageHandlers.marlovent.postMessage("
       "  JSON.stringify({id: 7, cmd: 'get_current_app_version'}));"
       "return JSON.parse(answer);"},
      // The page's style sheet arrived with its type and applies (with
      // nosniff a sheet without a text/css Content-Type is dropped unread).
      {"styles",
       "for (let i = 0; i < 100 && document.styleSheets.length === 0; i++) {"
       "  await new Promise(r => setTimeout(r, 100));"
       "}"
       "const link = document.querySelector('link[rel=stylesheet]');"
       "const type = link ? (await fetch(link.href)).headers.get('content-type') : null;"
       "const rules = [...document.styleSheets].map(s => s.cssRules.length);"
       "return {type, applied: rules.length > 0 && rules.every(n => n > 0)};"},
      // The content security policy is in force: markup that got into the
      // page cannot run script, inline or by eval.
      {"csp",
       "const s = document.createElement('script');"
       "s.textContent = 'window.__marloventInlineRan = true';"
       "document.head.append(s);"
       "let evaluated = false;"
       "try { evaluated = eval('true'); } catch (e) { evaluated = false; }"
       "await new Promise(r => setTimeout(r, 200));"
       "return {inline: !!window.__marloventInlineRan, eval: evaluated};"},
      // Whether the page sees the desktop's dark preference, as the theme
      // "system" follows it.
      {"appearance", "return {dark: matchMedia('(prefers-color-scheme: dark)').matches};"},
      {"storage-write", "localStorage.setItem('marlovent-probe', 'kept across runs'); return 'written';"},
      {"storage-read", "return localStorage.getItem('marlovent-probe');"},
      // Off-origin loads and new windows are refused: the page stays ours.
      {"navigation",
       "const opened = window.open('https://example.invalid/', '_blank');"
       "location.href = 'file:///etc/hostname';"
       "await new Promise(r => setTimeout(r, 500));"
       "location.href = 'https://example.invalid/';"
       "await new Promise(r => setTimeout(r, 500));"
       "return {href: location.href, opened: opened !== null};"},
      // A thumbnail inside the asset scope loads; the database beside it, a
      // ".." path, a percent-encoded ".." and a link out of the scope do not
      // (every one of them a valid PNG, so only the scope can refuse it).
      {"assets",
       "const enc = encodeURIComponent;"
       "const load = (rest) => new Promise(resolve => {"
       "  const img = new Image();"
       "  img.onload = () => resolve('loaded'); img.onerror = () => resolve('refused');"
       "  img.src = 'asset://localhost/' + rest;"
       "});"
       "return {"
       "  thumbnail: await load(enc(data + '/clipboard-images/thumbs/probe.png')),"
       "  database: await load(enc(data + '/marlovent.sqlite3')),"
       "  dotdot: await load(enc(data + '/clipboard-images/thumbs/../../probe-outside.png')),"
       "  encodedDotdot: await load(enc(data + '/clipboard-images/thumbs') + '%2F%2e%2e%2F%2E%2E%2Fprobe-outside.png'),"
       "  symlink: await load(enc(data + '/clipboard-images/escape.png')),"
       "};"},
  };
  return table;
}

struct Probe {
  host::gtk::GtkHost* host = nullptr;
  std::string body;
  int attempts = 0;
  int exit_code = 1;
};

void run_check(Probe& probe) {
  probe.host->evaluate(host::kMainLabel, probe.body, [&probe](host::Result<std::string> result) {
    if (result) {
      std::printf("%s\n", result->c_str());
      probe.exit_code = 0;
    } else {
      std::fprintf(stderr, "gtk-probe: the check failed: %s\n", result.error().c_str());
    }
    std::fflush(stdout);
    probe.host->request_exit(probe.exit_code);
  });
}

void wait_for_page(Probe& probe) {
  probe.host->evaluate(host::kMainLabel, kPageReady, [&probe](host::Result<std::string> ready) {
    if (ready && *ready == "true") return run_check(probe);
    if (++probe.attempts > 200) {
      std::fprintf(stderr, "gtk-probe: the page did not come up\n");
      probe.host->request_exit(1);
      return;
    }
    g_timeout_add(100, [](gpointer raw) -> gboolean {
      wait_for_page(*static_cast<Probe*>(raw));
      return G_SOURCE_REMOVE;
    }, &probe);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || !checks().contains(argv[2])) {
    std::fputs("usage: marlovent-gtk-probe DATA_DIR version|invoke|styles|csp|appearance|storage-write|storage-read|navigation|assets\n",
               stderr);
    return 2;
  }
  const std::filesystem::path data_dir = argv[1];
  Probe probe;
  probe.body = checks().at(argv[2]);
  if (std::string(argv[2]) == "assets") {
    const auto quoted = [](const std::filesystem::path& p) { return core::dump_json(core::Json(p.string())); };
    probe.body = "const data = " + quoted(data_dir) + ";" + probe.body;
  }

  platform::sim::SimDesktop desktop;
  desktop.clock().set_auto_advance(true);
  auto registry = std::make_shared<core::StateRegistry>();
  const commands::Dispatcher dispatcher(commands::build_command_table(desktop.platform()), registry);
  auto ran = host::gtk::run_gtk_host(
      host::gtk::GtkHostOptions{.data_dir = data_dir}, desktop, dispatcher, registry,
      [&probe](host::Host& h, host::Bridge&) -> core::Expected<void, std::string> {
        probe.host = dynamic_cast<host::gtk::GtkHost*>(&h);
        if (probe.host == nullptr) return std::unexpected(std::string("not the gtk host"));
        wait_for_page(probe);
        return {};
      });
  if (!ran) {
    std::fprintf(stderr, "gtk-probe: %s\n", ran.error().c_str());
    return 1;
  }
  std::fflush(nullptr);
  std::_Exit(*ran);
}
