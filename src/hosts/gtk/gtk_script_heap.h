#pragma once

namespace marlovent::host::gtk {

// Keeps the script engines of this process and of its web processes to one
// marking thread. Their default of one marker per processor starts up to
// seven helper threads for a collection, and a collection of the idle
// window (ours 20 to 60 s after start, the page's some 30 s after a search)
// then wakes all of them, 40 to 100 switches for heaps of a few kilobytes
// here and a few megabytes in the page. The collector thread still marks
// beside the page's script. Must run before the first web view or script
// context: this process takes the option through the engine's call, the web
// processes, started later, through their environment. False when the
// engine has no such option (it then marks as it always did).
bool use_one_script_marker();

}  // namespace marlovent::host::gtk
