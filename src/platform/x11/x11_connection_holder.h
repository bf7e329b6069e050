#pragma once

// Who holds an X connection whose maker is gone. A command-line helper
// (xclip, and through it a password manager's own command) connects, takes
// the selection and forks into the background; the server still names the
// process that connected, which has exited. The connection lives on in the
// forked child: the kernel's list of local sockets tells which of the
// server's connections each open socket is the client end of, and /proc
// which of our processes hold it.

#include <cstdint>
#include <vector>

#include <X11/Xlib.h>

namespace marlovent::platform::x11 {

struct ConnectionHolders {
  // The live processes of ours that hold the connection made by the gone
  // process: the connection that no live client of the server holds, when
  // it is the only one, or the one whose holders kept the maker's pid as
  // their process group.
  std::vector<std::uint32_t> certain;
  // Otherwise the holders of every such connection: one of them may hold
  // the copy's, so none is named and each one's rules apply.
  std::vector<std::uint32_t> possible;
};

// Both empty when `maker` lives, or when nothing could be learnt. Costs a
// walk of /proc: only for a copy about to be stored.
ConnectionHolders holders_of_connection_made_by(Display* display, std::uint32_t maker);

}  // namespace marlovent::platform::x11
