#pragma once

// The AT-SPI reader as a process of its own: X11A11y behind the line
// protocol of x11_a11y_wire.h, reading requests from one descriptor and
// answering on another. A process of its own, because GTK's accessibility
// bridge in the program shares libatspi's one connection with any reader
// in the same process.
//
// - Contexts are numbered from 1; at most kA11yReaderMaxContexts live at
//   once, the oldest going first, so a client that never closes cannot
//   grow the child without bound.
// - An over-long request line is refused and skipped up to its end.
// - Returns when the request side closes (the program went).

namespace marlovent::platform::x11 {

inline constexpr int kA11yReaderMaxContexts = 8;

// The reader program's file name, beside the program's own.
inline constexpr const char* kA11yReaderProgram = "marlovent-a11y-reader";

// The command-line switch that runs the program itself as the reader.
inline constexpr const char* kA11yReaderSwitch = "--a11y-reader";

// The switch after which the reader tells of changes (A11y::
// listen_for_changes) by writing one byte to descriptor 3 for each.
inline constexpr const char* kA11yNoticeSwitch = "--change-notices";
inline constexpr int kA11yNoticeFd = 3;

// kA11yNoticeFd when `args` (the reader's arguments after the program
// name) hold kA11yNoticeSwitch; -1 otherwise.
int a11y_reader_notice_fd(int argc, const char* const* args);

// Serves requests until `in` ends, telling of changes on `notices` unless
// it is -1; the exit code of the reader process.
int run_a11y_reader(int in, int out, int notices = -1);

}  // namespace marlovent::platform::x11
