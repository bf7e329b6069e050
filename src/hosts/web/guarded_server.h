#pragma once

// The web host's server: the library's, with our own connection loop. The
// library gives a request head no deadline and holds one of a fixed set of
// threads per connection, so a client that trickles its heads, or a page's
// event streams, could take every thread. Here each connection has a thread
// of its own (made on demand, up to a cap of open connections), a request
// head must arrive within a deadline, and each client may keep only so many
// connections waiting for a head (ConnectionLimits). Answers go out as the
// routes made them: the library would compress every one afresh for each
// request, with Brotli at its slowest setting (seconds for the page's
// script), which on a loopback connection only costs time; a route whose
// bytes are compressed already says so itself. Include only where the
// library's own compile flags apply (see cmake/web_host.cmake).

#include <httplib.h>

#include <atomic>
#include <string_view>

#include "hosts/web/connection_limits.h"

namespace marlovent::host::web {

class GuardedServer final : public httplib::Server {
 public:
  GuardedServer();

  // Set by a route (on its connection's thread) that answered without
  // reading the whole request: the connection closes after the answer.
  static void close_after_answer();
  // Set by a route (on its connection's thread) once a request carried the
  // page's token: the connection keeps its place however many others come.
  static void trust_connection();
  // The Accept-Encoding header of the request being answered on this
  // connection's thread (the library no longer sees it).
  static std::string_view accepted_encodings();

  // The library's stop, which also ends every wait for a next request at
  // once: the library counts itself running until it has joined the
  // connection threads, so its own flag would hold each idle one to its end.
  void stop();

 private:
  bool serving() const { return !stopping_ && is_running(); }

  bool process_and_close_socket(socket_t sock) override;
  bool wait_for_request(int sock) const;

  ConnectionLimits limits_;
  std::atomic<bool> stopping_{false};
};

}  // namespace marlovent::host::web
