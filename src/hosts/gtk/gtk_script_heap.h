#pragma once

namespace marlovent::host::gtk {

// Keeps the script engine of this process to one marking thread. This
// process runs no page scripts: its engine only holds the texts of the
// page's calls and of the answers, a heap of a few kilobytes. Its default
// of one marker per processor starts eight helper threads for every
// collection, and each collection of the idle window then wakes all of
// them for nothing. Must run before the first web view or script context;
// the web processes keep their own defaults. False when the engine has no
// such option (it then marks as it always did).
bool use_one_script_marker();

}  // namespace marlovent::host::gtk
