// marlovent-paste-text-window FOLDER [wayland]
//
// A small GTK window with one text field, standing for the application a
// paste goes into; an X11 client, or a Wayland one when asked. Once mapped
// it writes its X window id (0 on Wayland) to FOLDER/xid;
// after every change of the field it writes the field's text to
// FOLDER/text (through a temporary name, so a reader never sees half of
// it). Each Enter the field receives adds a line to FOLDER/activated.
// Quits after 60 seconds. For the system tests only.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::filesystem::path folder;

void write_file(const char* name, const std::string& content) {
  const auto target = folder / name;
  const auto temporary = folder / (std::string(name) + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
  }
  std::filesystem::rename(temporary, target);
}

void on_changed(GtkEditable* editable, gpointer) {
  gchar* text = gtk_editable_get_chars(editable, 0, -1);
  write_file("text", text);
  g_free(text);
}

void on_activate(GtkEntry*, gpointer) {
  std::ofstream(folder / "activated", std::ios::app) << "enter\n";
}

gboolean on_mapped(GtkWidget* window, GdkEvent*, gpointer) {
  GdkWindow* mapped = gtk_widget_get_window(window);
  const unsigned long xid = GDK_IS_X11_WINDOW(mapped) ? gdk_x11_window_get_xid(mapped) : 0;
  write_file("xid", std::to_string(xid));
  return FALSE;
}

gboolean on_time_up(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool wayland = argc == 3 && std::string(argv[2]) == "wayland";
  if (argc != 2 && !wayland) {
    std::fprintf(stderr, "usage: marlovent-paste-text-window FOLDER [wayland]\n");
    return 2;
  }
  folder = argv[1];
  gdk_set_allowed_backends(wayland ? "wayland" : "x11");
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "marlovent paste target");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 60);
  GtkWidget* entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), entry);
  g_signal_connect(entry, "changed", G_CALLBACK(on_changed), nullptr);
  g_signal_connect(entry, "activate", G_CALLBACK(on_activate), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(entry);
  g_timeout_add_seconds(60, on_time_up, nullptr);
  gtk_main();
  return 0;
}
