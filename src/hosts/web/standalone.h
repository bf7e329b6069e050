#pragma once

namespace marlovent::host::web {

// The whole program on the web host over the sim desktop: the services over
// the data folder ($XDG_DATA_HOME/<identifier>), the command table, the
// hidden main window, which it then shows. A stand-in until process start
// builds the same from its own setup; its exit code is main()'s.
int run_from_environment(int argc, char** argv);

}  // namespace marlovent::host::web
