/*
 * Runs one system drag at a time from an invisible widget and returns when it has ended. drag_text
 * and drag_image fill a Session with the bytes on offer and a matching target list, then run_drag
 * connects the handlers and spins a nested main loop. During that loop on_data_get serves the drop
 * target from the Session, on_failed records why a drag failed, and on_end notes the outcome and
 * quits the loop. The Session lives on the caller's stack, so the handlers must be gone before
 * run_drag returns.
 */
#include "hosts/gtk/gtk_drag.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "codec/clipboard_image.h"
#include "core/utf16.h"

namespace marlovent::host::gtk {
namespace {

// Each number is registered with a target in the target list, and GTK hands it back to on_data_get
// as info to say which format is wanted.
enum TargetInfo : guint { kPng = 1, kBmp, kUriList, kText };

}  // namespace

// What one drag offers and how it ended.
struct GtkDragOut::Session {
  std::string png;
  std::string bmp;
  std::string uri_list;
  std::string text;
  GMainLoop* loop = nullptr;
  bool failed = false;
  GtkDragResult failure = GTK_DRAG_RESULT_SUCCESS;
  // True only when the drag did not fail and an action was selected; it becomes drag_text's
  // result.
  bool dropped_with_action = false;
};

// A widget of our own that no page sees: the web view keeps its own drag
// handlers, which must never answer for ours.
struct GtkDragOut::Source {
  GtkWidget* widget = gtk_invisible_new();
  // An invisible widget is a toplevel that GTK itself keeps a reference to, so it has to be
  // destroyed explicitly.
  ~Source() { gtk_widget_destroy(widget); }
};

namespace {

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint info, guint, gpointer data) {
  auto* session = static_cast<GtkDragOut::Session*>(data);
  const auto set = [selection](const char* type, const std::string& bytes) {
    // The 8 is the bits per unit, which makes the length a count of bytes. GTK copies the data, so
    // the Session keeps its own.
    gtk_selection_data_set(selection, gdk_atom_intern(type, FALSE), 8,
                           reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
  };
  switch (info) {
    case kPng:
      set("image/png", session->png);
      break;
    case kBmp:
      set("image/bmp", session->bmp);
      break;
    case kUriList:
      set("text/uri-list", session->uri_list);
      break;
    case kText:
      // Several text targets share kText; GTK converts the UTF-8 to the one that was asked for.
      gtk_selection_data_set_text(selection, session->text.c_str(), static_cast<gint>(session->text.size()));
      break;
    default:
      break;
  }
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer data) {
  auto* session = static_cast<GtkDragOut::Session*>(data);
  session->failed = true;
  session->failure = result;
  return TRUE;  // no snap-back animation
}

void on_end(GtkWidget*, GdkDragContext* context, gpointer data) {
  auto* session = static_cast<GtkDragOut::Session*>(data);
  // GTK emits drag-failed before drag-end, so failed is already settled here.
  session->dropped_with_action = !session->failed && gdk_drag_context_get_selected_action(context) != 0;
  if (session->loop != nullptr) g_main_loop_quit(session->loop);
}

// Runs one drag to its end. An error only when the drag could not start or
// failed for a reason other than no target or a cancel.
core::Expected<void, std::string> run_drag(GtkWidget* source, GtkTargetList* targets, GtkDragOut::Session& session) {
  const gulong handlers[] = {
      g_signal_connect(source, "drag-data-get", G_CALLBACK(on_data_get), &session),
      g_signal_connect(source, "drag-failed", G_CALLBACK(on_failed), &session),
      g_signal_connect(source, "drag-end", G_CALLBACK(on_end), &session),
  };
  GdkDragContext* context =
      gtk_drag_begin_with_coordinates(source, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
  core::Expected<void, std::string> outcome;
  if (context == nullptr) {
    outcome = std::unexpected(std::string("the drag could not start"));
  } else {
    session.loop = g_main_loop_new(nullptr, FALSE);
    // Other main loop work keeps running during the drag, so unrelated callbacks can fire before
    // this returns.
    g_main_loop_run(session.loop);
    g_main_loop_unref(session.loop);
    session.loop = nullptr;
    // Finding no target and cancelling are ordinary ends: they give no error, and drag_text then
    // returns false.
    if (session.failed && session.failure != GTK_DRAG_RESULT_NO_TARGET &&
        session.failure != GTK_DRAG_RESULT_USER_CANCELLED) {
      outcome = std::unexpected(std::string("the drag ended with an error"));
    }
  }
  // The widget is reused by the next drag; a handler left connected would point at a Session that
  // no longer exists.
  for (const gulong handler : handlers) g_signal_handler_disconnect(source, handler);
  return outcome;
}

struct TargetList {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  ~TargetList() { gtk_target_list_unref(list); }
};

}  // namespace

GtkDragOut::GtkDragOut() : source_(std::make_unique<Source>()) {}
GtkDragOut::~GtkDragOut() = default;

core::Expected<bool, std::string> GtkDragOut::drag_text(std::u16string utf16z) {
  // Drops one closing NUL, so u"ab\0" is offered as the two characters "ab".
  if (!utf16z.empty() && utf16z.back() == u'\0') utf16z.pop_back();
  Session session;
  session.text = core::utf16_to_utf8(utf16z);
  TargetList targets;
  gtk_target_list_add_text_targets(targets.list, kText);
  auto done = run_drag(source_->widget, targets.list, session);
  if (!done) return std::unexpected(std::move(done.error()));
  return session.dropped_with_action;
}

core::Expected<void, std::string> GtkDragOut::drag_image(const platform::ImageDragData& data) {
  Session session;
  session.png = data.png;
  // A DIB that cannot be turned into a file leaves this empty, and the BMP target is then not
  // offered.
  session.bmp = codec::bmp_file_from_dib(data.dib).value_or(std::string());
  if (gchar* uri = g_filename_to_uri(data.file.c_str(), nullptr, nullptr)) {
    // The text/uri-list format ends each line with CR LF, even a single one.
    session.uri_list = std::string(uri) + "\r\n";
    g_free(uri);
  }
  TargetList targets;
  gtk_target_list_add(targets.list, gdk_atom_intern("image/png", FALSE), 0, kPng);
  if (!session.bmp.empty()) gtk_target_list_add(targets.list, gdk_atom_intern("image/bmp", FALSE), 0, kBmp);
  if (!session.uri_list.empty()) gtk_target_list_add(targets.list, gdk_atom_intern("text/uri-list", FALSE), 0, kUriList);
  return run_drag(source_->widget, targets.list, session);
}

}  // namespace marlovent::host::gtk
