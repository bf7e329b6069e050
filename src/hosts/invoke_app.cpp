/*
 * Writes each event or channel message to standard error as one line of JSON; the keys tell them
 * apart: "event" alone goes to all, "target" beside it names one label, "channel" marks a channel
 * message.
 */
#include "hosts/invoke_app.h"

namespace marlovent::host {
namespace {

bool print_line(const core::Json& line) {
  const std::string text = core::dump_json(line);
  std::fprintf(stderr, "%s\n", text.c_str());
  return true;
}

}  // namespace

bool InvokeApp::emit_all(const std::string& event, const core::Json& payload) {
  return print_line({{"event", event}, {"payload", payload}});
}

bool InvokeApp::emit_to(const std::string& label, const std::string& event, const core::Json& payload) {
  return print_line({{"event", event}, {"target", label}, {"payload", payload}});
}

bool InvokeApp::send(std::uint32_t channel_id, const core::Json& message) {
  return print_line({{"channel", channel_id}, {"message", message}});
}

}  // namespace marlovent::host
