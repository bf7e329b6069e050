#!/usr/bin/python3
"""A GTK 4 window on Wayland that copies or reads the clipboard as a GNOME
program does, through the toolkit's own clipboard: under GNOME Shell only a
window with the focus may.

  gtk4_clipboard_client.py copy FOLDER TYPE=FILE...
      offers the data of each FILE as its TYPE once the window has the
      focus, writes FOLDER/copied, and stays the owner until it is ended
  gtk4_clipboard_client.py read FOLDER TYPE
      writes what the clipboard gives as TYPE to FOLDER/read (nothing
      there: FOLDER/none), and ends

For the system tests only.
"""
import os
import sys

os.environ["GDK_BACKEND"] = "wayland"
import gi  # noqa: E402

gi.require_version("Gtk", "4.0")
gi.require_version("Gdk", "4.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402


def write(folder, name, data):
    with open(os.path.join(folder, name + ".tmp"), "wb") as out:
        out.write(data)
    os.rename(os.path.join(folder, name + ".tmp"), os.path.join(folder, name))


def main():
    mode, folder = sys.argv[1], sys.argv[2]
    app = Gtk.Application(application_id="org.marlovent.ClipboardClient", flags=Gio.ApplicationFlags.NON_UNIQUE)
    done = {"acted": False}

    def act(window):
        if done["acted"] or not window.is_active():
            return
        done["acted"] = True
        clipboard = window.get_clipboard()
        if mode == "copy":
            providers = []
            for pair in sys.argv[3:]:
                # The path is absolute; the type may hold "=" (charset=utf-8).
                mime, path = pair.split("=/", 1)
                path = "/" + path
                with open(path, "rb") as source:
                    providers.append(Gdk.ContentProvider.new_for_bytes(mime, GLib.Bytes.new(source.read())))
            clipboard.set_content(Gdk.ContentProvider.new_union(providers))
            write(folder, "copied", b"")
            return

        def finished(source, result):
            try:
                stream, _ = clipboard.read_finish(result)
            except GLib.Error:
                write(folder, "none", b"")
                app.quit()
                return
            data = b""
            while True:
                chunk = stream.read_bytes(65536, None).get_data()
                if not chunk:
                    break
                data += chunk
            write(folder, "read", data)
            app.quit()

        clipboard.read_async([sys.argv[3]], GLib.PRIORITY_DEFAULT, None, finished)

    def activate(application):
        window = Gtk.ApplicationWindow(application=application, title="clipboard client")
        window.set_default_size(300, 120)
        window.set_child(Gtk.Label(label=mode))
        window.connect("notify::is-active", lambda w, _: act(w))
        window.present()
        GLib.timeout_add(200, lambda: (act(window), not done["acted"])[1])

    app.connect("activate", activate)
    GLib.timeout_add_seconds(120, app.quit)
    app.run([])


if __name__ == "__main__":
    main()
