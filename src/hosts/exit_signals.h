#pragma once

#include <mutex>

#include "host_api/host.h"

namespace marlovent::host {

// SIGTERM and SIGINT (logout, shutdown, Ctrl+C) end the run through the
// host's own exit, as the tray's quit does, so the store closes cleanly
// instead of the process dying with its WAL full. Construct it once, first
// thing in the process; a thread of its own passes the signals on.
class ExitSignals {
 public:
  ExitSignals();
  ExitSignals(const ExitSignals&) = delete;
  ExitSignals& operator=(const ExitSignals&) = delete;

  // The host that runs; a signal that came before it asks it to exit at once.
  void attach(Host& host);
  // A signal came (before or after a host was attached).
  bool requested();

 private:
  void signalled();

  std::mutex mutex_;
  Host* host_ = nullptr;
  bool requested_ = false;
};

}  // namespace marlovent::host
