// Drags out of the gtk host under a real X server: a drop target of this
// program receives what the drag offers, and a drag released over nothing
// ends as a cancel. The pointer is driven with xdotool, as a person's hand.
//   gtk_drag_probe   (exit 0 when every case passed)
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "hosts/gtk/gtk_drag.h"

namespace {

using marlovent::host::gtk::GtkDragOut;

struct Received {
  std::string target;
  std::string bytes;
};

// Runs in the main loop when the drag's data reaches the target window, and copies it into the
// Received passed as user data.
void on_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
                 gpointer data) {
  auto* received = static_cast<Received*>(data);
  gchar* name = gdk_atom_name(gtk_selection_data_get_target(selection));
  received->target = name;
  g_free(name);
  const gint length = gtk_selection_data_get_length(selection);
  const guchar* bytes = gtk_selection_data_get_data(selection);
  // The length is negative when the transfer failed, so bytes stays empty then. Passing the length
  // keeps null bytes inside the data.
  if (length > 0 && bytes != nullptr) received->bytes.assign(reinterpret_cast<const char*>(bytes), length);
  gtk_drag_finish(context, TRUE, FALSE, time);
}

void pump(int ms) {
  // The clock counts microseconds: 300 ms becomes 300000.
  const gint64 end = g_get_monotonic_time() + ms * 1000;
  while (g_get_monotonic_time() < end) {
    while (gtk_events_pending()) gtk_main_iteration();
    // Sleeps 5 ms between rounds so the wait does not spin.
    g_usleep(5000);
  }
}

// Blocks until xdotool ends. A failure is only printed here and does not count as a failed case.
void xdotool(const std::string& args) {
  const std::string command = "xdotool " + args;
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

// Presses the button over (x, y), then, while the drag runs, moves to
// (to_x, to_y) in small steps and lets go there.
std::thread hand(int x, int y, int to_x, int to_y) {
  // The button is down before this returns; the moves run on another thread, so the caller can be
  // busy in the drag call meanwhile. The caller must join the thread.
  xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
  xdotool("mousedown 1");
  return std::thread([=] {
    // Leaves the drag time to start before the pointer moves.
    g_usleep(400 * 1000);
    for (int step = 1; step <= 8; ++step) {
      // Multiplying before dividing makes the last step exact: from 100 to 750, step 1 gives 181
      // and step 8 gives 750.
      const int px = x + (to_x - x) * step / 8;
      const int py = y + (to_y - y) * step / 8;
      xdotool("mousemove " + std::to_string(px) + " " + std::to_string(py));
      g_usleep(60 * 1000);
    }
    g_usleep(300 * 1000);
    xdotool("mouseup 1");
  });
}

int failures = 0;
void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "PASS" : "FAIL", what.c_str());
  if (!ok) ++failures;
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  Received received;
  GtkWidget* target = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(target), 300, 300);
  // The window is asked to cover x 600 to 900 and y 100 to 400, so a release at (750, 250) hits
  // its middle and one at (300, 600) misses it.
  gtk_window_move(GTK_WINDOW(target), 600, 100);
  GtkTargetList* accepted = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(accepted, gdk_atom_intern("image/png", FALSE), 0, 1);
  gtk_target_list_add_text_targets(accepted, 2);
  // This call replaces the widget's drop settings, so the target list has to be set after it.
  gtk_drag_dest_set(target, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_dest_set_target_list(target, accepted);
  gtk_target_list_unref(accepted);
  g_signal_connect(target, "drag-data-received", G_CALLBACK(on_received), &received);
  gtk_widget_show_all(target);
  // Lets the window get mapped before the first drag.
  pump(800);

  GtkDragOut drag;
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "not decoded by the drag";

  {
    marlovent::platform::ImageDragData data;
    data.file = "/tmp/marlovent-image-1.png";
    data.png = png;
    data.virtual_file_name = "marlovent-image-1.png";
    std::thread moving = hand(100, 100, 750, 250);
    auto done = drag.drag_image(data);
    moving.join();
    // Handles events still queued after the release, so a late delivery is counted before the
    // checks.
    pump(300);
    check(done.has_value(), "an image drag dropped on a target succeeds");
    check(received.target == "image/png" && received.bytes == png, "the target receives the PNG bytes");
  }
  {
    // Clears the last case's data, which could otherwise satisfy or spoil the checks below.
    received = {};
    std::thread moving = hand(100, 100, 750, 250);
    auto dropped = drag.drag_text(u"ドラッグ\0");
    moving.join();
    pump(300);
    check(dropped.has_value() && *dropped, "a text drag dropped on a target answers true");
    check(received.bytes == "ドラッグ", "the target receives the text as UTF-8");
  }
  {
    received = {};
    std::thread moving = hand(100, 100, 300, 600);
    auto dropped = drag.drag_text(u"nowhere\0");
    moving.join();
    pump(300);
    // A cancel is an ordinary answer: the result holds a value, and that value is false.
    check(dropped.has_value() && !*dropped, "a text drag released over nothing answers false");
    check(received.bytes.empty(), "nothing was received");
  }
  // The 6 is the number of check calls above and must change with them.
  std::printf("%d passed, %d failed\n", 6 - failures, failures);
  return failures == 0 ? 0 : 1;
}
