#include "hosts/gtk/gtk_script_heap.h"

#include <jsc/jsc.h>

namespace marlovent::host::gtk {

bool use_one_script_marker() { return jsc_options_set_uint("numberOfGCMarkers", 1) != FALSE; }

}  // namespace marlovent::host::gtk
