#pragma once

// Keeps GTK out of its XIM module (hosts/input_method_choice.h says why).

namespace marlovent::host::gtk {

// Before GTK and any thread start: a GTK_IM_MODULE that asks for XIM is
// rewritten to the modules that stand in for it.
void replace_requested_xim();

// After GTK started, before the first window: where GTK would pick XIM by
// the locale, the GTK setting names the running input method's module
// instead (or GTK's built-in context).
void choose_input_method();

}  // namespace marlovent::host::gtk
