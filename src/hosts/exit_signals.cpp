#include "hosts/exit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "core/named_thread.h"

namespace marlovent::host {
namespace {

// The one thing a signal handler may touch: the pipe's write end, set once
// before the handler is installed and never closed.
int g_exit_signal_pipe = -1;

void on_exit_signal(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!::write(g_exit_signal_pipe, &byte, 1);
  errno = saved;
}

}  // namespace

// A handler rather than blocked signals and sigwait: libraries may start
// threads before main with the signals unblocked, and any of them could
// take the signal and end the process.
ExitSignals::ExitSignals() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  const int read_end = fds[0];
  g_exit_signal_pipe = fds[1];
  // Lives as long as the process, like this value (the process ends with
  // _Exit, never by unwinding it).
  const auto started = core::spawn_detached_thread("marlovent-exit-signals", [this, read_end] {
    char byte = 0;
    while (true) {
      const ssize_t got = ::read(read_end, &byte, 1);
      if (got == 1) {
        signalled();
      } else if (got == 0 || errno != EINTR) {
        return;
      }
    }
  });
  if (!started) return;
  struct sigaction action {};
  action.sa_handler = on_exit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

void ExitSignals::attach(Host& host) {
  std::lock_guard lock(mutex_);
  host_ = &host;
  if (requested_) host.request_exit(0);
}

bool ExitSignals::requested() {
  std::lock_guard lock(mutex_);
  return requested_;
}

void ExitSignals::signalled() {
  std::lock_guard lock(mutex_);
  requested_ = true;
  if (host_) host_->request_exit(0);
}

}  // namespace marlovent::host
