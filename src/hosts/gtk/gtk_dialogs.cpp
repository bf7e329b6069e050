/*
 * Shows a native GTK file chooser on the main thread while the calling thread sleeps until it is
 * answered. run_file_dialog queues a task that builds and shows the dialog, then waits on an
 * Answer; on_response later runs on the main loop, fills that Answer and wakes the caller. The
 * Answer is shared by both threads and guarded by its mutex, while the dialog itself is touched
 * only on the main thread.
 */
#include "hosts/gtk/gtk_dialogs.h"

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include "host_api/dialog_folder.h"
#include "hosts/gtk/gobject_ref.h"

namespace marlovent::host::gtk {
namespace {

// GTK 3's own message catalogue, which gtk_init binds.
constexpr const char* kGtkDomain = "gtk30";

// Held through a shared_ptr by the waiting caller and by the dialog's side, so it outlives
// whichever lets go first. An unset value means no answer yet, which differs from a set value
// holding no path: that one is a cancel.
struct Answer {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<Result<std::optional<std::string>>> value;

  void fill(Result<std::optional<std::string>> result) {
    std::lock_guard lock(mutex);
    // The first result stands; a later one is discarded.
    if (!value) value.emplace(std::move(result));
    done.notify_all();
  }
};

// Travels through the signal's raw pointer and carries the dialog's one owned reference to
// on_response, which frees both.
struct Open {
  std::shared_ptr<Answer> answer;
  GtkFileChooserNative* dialog;
};

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& extension : f.extensions) {
      const std::string pattern = "*." + extension;
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void on_response(GtkNativeDialog*, gint response, gpointer raw) {
  std::unique_ptr<Open> open(static_cast<Open*>(raw));
  auto dialog = GRef<GtkFileChooserNative>::adopt(open->dialog);
  if (response != GTK_RESPONSE_ACCEPT) {
    open->answer->fill(std::optional<std::string>{});
    return;
  }
  GText chosen(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog.get())));
  // A choice that has no local file name gives null here and is reported like a cancel.
  if (chosen.get() == nullptr) {
    open->answer->fill(std::optional<std::string>{});
    return;
  }
  open->answer->fill(std::optional<std::string>(std::string(chosen.get())));
}

}  // namespace

Result<std::optional<std::string>> run_file_dialog(Host& host, std::function<::GtkWindow*()> parent,
                                                   DialogKind kind,
                                                   const std::optional<std::string>& title,
                                                   const std::optional<std::string>& default_path,
                                                   const std::vector<DialogFilter>& filters) {
  // The wait below would block the very loop that has to run the queued task and deliver the
  // response.
  if (host.on_main_thread()) return std::unexpected(std::string("a dialog cannot wait on the main thread"));
  auto answer = std::make_shared<Answer>();
  const bool queued = host.run_on_main([=] {
    const bool save = kind == DialogKind::Save;
    // GTK's own words in the user's language: its catalogue translates its
    // default button labels and these titles, never labels given to it.
    const std::string heading = title.value_or(g_dgettext(kGtkDomain, save ? "Select a filename" : "Select a File"));
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(heading.c_str(), parent ? parent() : nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
                                    nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, filters);
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (const auto folder = dialog_start_folder(default_path, documents ? documents : "", g_get_home_dir())) {
      gtk_file_chooser_set_current_folder(chooser, folder->c_str());
    }
    if (default_path && !default_path->empty()) {
      const std::filesystem::path path(*default_path);
      if (save) {
        // Only the last part is suggested as the name, since the folder is set separately:
        // "/home/u/a.png" gives "a.png".
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
      } else if (path.is_absolute()) {
        // The open dialog selects a file by its full path, so a relative default selects none.
        gtk_file_chooser_set_filename(chooser, path.c_str());
      }
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(&on_response), (new Open{answer, dialog}));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  if (!queued) return std::unexpected(std::string("host stopped"));
  std::unique_lock lock(answer->mutex);
  // The predicate covers an answer that arrives before the wait begins, as well as spurious
  // wake-ups.
  answer->done.wait(lock, [&] { return answer->value.has_value(); });
  return std::move(*answer->value);
}

}  // namespace marlovent::host::gtk
