#pragma once

// The web host's server: the library's request handling, with our own
// connection handling around it. The library would hold one thread of a
// fixed set per connection from its first byte on, so connections that
// never show the token, idle ones between the page's calls, or the page's
// event streams could take every thread and leave the page's calls waiting
// or refused. Here:
// - one thread reads every request head without blocking (the handshake),
//   with a deadline, and bounds the connections it holds: of those that
//   never showed the token the oldest goes when too many wait, and so does
//   the oldest idle one of the page's when too many idle;
// - a head without the page's token is refused on that thread, and the
//   connection closed, so such heads never reach a request worker;
// - a head with the token goes to a request worker (made on demand, up to
//   a cap), which answers that one request and hands an open connection
//   back to the handshake thread while it idles;
// - an event stream, which stays open as long as its page, gets a thread
//   of its own, never a request worker.
// Answers go out as the routes made them: the library would compress every
// one afresh for each request, with Brotli at its slowest setting (seconds
// for the page's script), which on a loopback connection only costs time;
// a route whose bytes are compressed already says so itself. Include only
// where the library's own compile flags apply (see cmake/web_host.cmake).

#include <httplib.h>

#include <memory>
#include <string_view>

#include "hosts/web/request_guard.h"

namespace marlovent::host::web {

class ConnectionHub;

class GuardedServer final : public httplib::Server {
 public:
  GuardedServer();
  ~GuardedServer() override;

  // The guard whose token the handshake looks for; set once the port is
  // bound, before the server listens (its queue of new connections is
  // widened then too).
  void set_guard(const RequestGuard& guard);

  // Set by a route (on its connection's thread) that answered without
  // reading the whole request: the connection closes after the answer.
  static void close_after_answer();
  // The Accept-Encoding header of the request being answered on this
  // connection's thread (the library no longer sees it).
  static std::string_view accepted_encodings();
  // False while the handshake answers a head that carried no token: the
  // routes refuse it whatever their own checks say, so that no route ever
  // runs on the handshake thread.
  static bool head_showed_token();

  // The library's stop, then the end of every connection and of the
  // threads that serve them; they are joined when this returns.
  void stop();

 private:
  friend class ConnectionHub;

  bool process_and_close_socket(socket_t sock) override;

  std::unique_ptr<ConnectionHub> hub_;
};

}  // namespace marlovent::host::web
