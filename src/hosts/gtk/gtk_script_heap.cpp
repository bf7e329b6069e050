#include "hosts/gtk/gtk_script_heap.h"

#include <jsc/jsc.h>

#include <cstdlib>

namespace marlovent::host::gtk {

bool use_one_script_marker() {
  // A value the user set for the web processes stays theirs.
  ::setenv("JSC_numberOfGCMarkers", "1", 0);
  return jsc_options_set_uint("numberOfGCMarkers", 1) != FALSE;
}

}  // namespace marlovent::host::gtk
