#!/usr/bin/python3
"""A GTK window with an entry, a text view and a password entry for the
input-rescue system test. It focuses the widget named in CONTROL (a file
the test writes) and answers by writing the same name to CONTROL + ".ack".
A name starting with "edit" appends that name to the entry's text instead.

Usage: rescue_fields_window.py CONTROL
"""
import sys
from pathlib import Path

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

control = Path(sys.argv[1])
ack = Path(str(control) + ".ack")

window = Gtk.Window(title="Rescue fields")
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
entry = Gtk.Entry()
entry.set_text("Quarterly report draft for the team")
entry.get_accessible().set_name("Subject")
view = Gtk.TextView()
view.get_buffer().set_text("First line of the body\nsecond line of the body")
view.get_accessible().set_name("Body")
password = Gtk.Entry()
password.set_visibility(False)
password.set_text("hunter2hunter2")
password.get_accessible().set_name("Password")
for widget in (entry, view, password):
    box.pack_start(widget, False, False, 0)
window.add(box)
window.set_default_size(400, 200)
window.connect("destroy", Gtk.main_quit)
window.show_all()
window.present()

widgets = {"entry": entry, "view": view, "password": password}
last = [None]


def poll():
    try:
        name = control.read_text().strip()
    except OSError:
        return True
    if name and name != last[0] and name.startswith("edit"):
        entry.set_text(entry.get_text() + " " + name)
        last[0] = name
        ack.write_text(name)
    if name and name != last[0] and name in widgets:
        window.present()
        widgets[name].grab_focus()
        last[0] = name
        ack.write_text(name)
    if name == "quit":
        Gtk.main_quit()
        return False
    return True


GLib.timeout_add(100, poll)
Gtk.main()
