#include <string>
#include <vector>

#include "shell/process_start.h"

#ifdef MARLOVENT_HAVE_GTK_HOST
#include "host/gtk/gtk_host.h"
#endif

int main(int argc, char** argv) {
  using namespace marlovent;
  shell::HostEntry gtk;
#ifdef MARLOVENT_HAVE_GTK_HOST
  gtk = [](const shell::HostLaunch& launch) {
    return host::gtk::run_gtk_host(host::gtk::GtkHostOptions{.data_dir = launch.data_dir}, launch.backend,
                                   launch.dispatcher, launch.registry, launch.setup);
  };
#endif
  shell::run_app(std::vector<std::string>(argv, argv + argc), gtk);
}
