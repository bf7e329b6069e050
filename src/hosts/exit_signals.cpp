#include "hosts/exit_signals.h"

#include <csignal>

#include "core/named_thread.h"

namespace marlovent::host {
namespace {

sigset_t exit_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

ExitSignals::ExitSignals() {
  const sigset_t set = exit_signal_set();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  // Lives as long as the process, like this value (the process ends with
  // _Exit, never by unwinding it).
  const auto started = core::spawn_detached_thread("marlovent-exit-signals", [this, set] {
    while (true) {
      int signal = 0;
      if (sigwait(&set, &signal) == 0) signalled();
    }
  });
  // Without the thread the signals must not stay blocked, or they would do nothing.
  if (!started) pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void ExitSignals::attach(Host& host) {
  std::lock_guard lock(mutex_);
  host_ = &host;
  if (requested_) host.request_exit(0);
}

void ExitSignals::signalled() {
  std::lock_guard lock(mutex_);
  requested_ = true;
  if (host_) host_->request_exit(0);
}

}  // namespace marlovent::host
