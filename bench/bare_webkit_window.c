/* The engine's floor: a bare WebKitGTK window that loads a one-line page,
 * with the settings the program's own window uses where they change the
 * cost (no GL without a render node, the document-viewer cache model).
 *
 *   bare_webkit_window
 *
 * Prints "loaded" once the page finished loading; SIGUSR1 hides the window
 * (to weigh it hidden), SIGTERM ends it. Built and run by
 * bench/compare_figures.py. */
#include <dirent.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static gboolean render_node_present(void) {
  DIR* dri = opendir("/dev/dri");
  if (!dri) return FALSE;
  gboolean found = FALSE;
  for (struct dirent* entry; !found && (entry = readdir(dri));) found = strncmp(entry->d_name, "renderD", 7) == 0;
  closedir(dri);
  return found;
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event == WEBKIT_LOAD_FINISHED) {
    printf("loaded\n");
    fflush(stdout);
  }
}

static gboolean on_hide(gpointer window) {
  gtk_widget_hide(GTK_WIDGET(window));
  return G_SOURCE_CONTINUE;
}

static gboolean on_term(gpointer data) {
  (void)data;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSettings* settings = webkit_settings_new();
  if (!render_node_present())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, NULL));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare WebKit window");
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 640);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  g_unix_signal_add(SIGUSR1, on_hide, window);
  g_unix_signal_add(SIGTERM, on_term, NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<body style='margin:24px;font:bold 40px sans-serif;color:#111'>One line of text</body>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
