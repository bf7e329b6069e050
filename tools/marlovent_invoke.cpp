// marlovent-invoke DATA_DIR NAME [JSON]
//
// Builds the services over DATA_DIR (the application data folder itself),
// dispatches one command with JSON as its arguments object and prints the
// JSON result (exit 0) or the refusal text (exit 1). For tests, oracles and
// people debugging a data folder, also one a running program uses.
#include <cstdio>
#include <future>
#include <string>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "commands/refusals.h"
#include "commands/repeated_key_refusal.h"
#include "core/clock.h"
#include "platform/file_ocr.h"
#include "platform/sim/sim_desktop.h"
#include "core/json.h"
#include "core/json_repeats.h"
#include "hosts/invoke_app.h"
#include "setup/services.h"

namespace {

using namespace marlovent;

int usage() {
  std::fputs("usage: marlovent-invoke DATA_DIR NAME [JSON]\n", stderr);
  return 2;
}

int print_outcome(bool ok, const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return usage();
  const std::filesystem::path data_dir = argv[1];
  const std::string name = argv[2];

  core::Json args = core::Json::object();
  if (argc == 4) {
    auto parsed = core::parse_json_noting_repeats(argv[3]);
    if (!parsed) return print_outcome(false, commands::json_error_text(parsed.error()));
    if (const auto& repeated = parsed->repeated) {
      return print_outcome(false, commands::repeated_key_refusal(name, repeated->path, repeated->key));
    }
    args = std::move(parsed->value);
  }

  // The sim desktop, with its virtual clock set to now and moving by itself,
  // so stored times are real and waits inside a command cost nothing.
  platform::sim::SimDesktop desktop(core::RealClock().unix_ms());
  desktop.clock().set_auto_advance(true);
  // OCR needs no display: the build's engine reads the image files.
  const auto ocr = platform::make_file_ocr();
  const platform::Platform platform = platform::with_ocr(desktop.platform(), *ocr);
  auto services = shell::open_app_services(data_dir, platform);
  if (!services) return print_outcome(false, services.error());
  commands::Dispatcher dispatcher(commands::build_command_table(platform), services->registry);

  std::promise<std::pair<bool, std::string>> answered;
  auto answer = answered.get_future();
  commands::Reply reply([&](std::string json) { answered.set_value({true, std::move(json)}); },
                        [&](std::string message) { answered.set_value({false, std::move(message)}); });
  commands::CommandCall call{name, std::move(args), "main", std::make_shared<host::InvokeApp>(), reply};
  if (!dispatcher.dispatch_command(std::move(call))) {
    return print_outcome(false, commands::command_not_found_text(name));
  }
  auto [ok, text] = answer.get();
  return print_outcome(ok, text);
}
