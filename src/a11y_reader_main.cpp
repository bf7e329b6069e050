// The focused-field reader the desktop program starts beside its GTK host:
// requests on standard input, answers on standard output, change notices
// on descriptor 3 when asked for.
#include "platform/x11/x11_a11y_reader.h"

int main(int argc, char** argv) {
  using namespace marlovent::platform::x11;
  return run_a11y_reader(0, 1, a11y_reader_notice_fd(argc - 1, argv + 1));
}
