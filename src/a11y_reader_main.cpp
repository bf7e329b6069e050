// The focused-field reader the desktop program starts beside its GTK host:
// requests on standard input, answers on standard output.
#include "platform/x11/x11_a11y_reader.h"

int main() { return marlovent::platform::x11::run_a11y_reader(0, 1); }
