#!/usr/bin/python3
"""A stand-in desktop behind the real xdg-desktop-portal, for the tests.

No desktop whose portal backend offers global shortcuts or remote desktop
runs on a test machine, so this plays that backend's part on a private
session bus: the real xdg-desktop-portal (the part programs talk to) loads
it as the backend of the desktop named in XDG_CURRENT_DESKTOP and forwards
every request of the program here, exactly as it would to a desktop's own.

  portal_standin.py LOG
  portal_standin.py --keeping-grants LOG

It owns org.freedesktop.impl.portal.desktop.marlovent_standin and answers
the backend interfaces of GlobalShortcuts and RemoteDesktop as their
published descriptions say. Every step a person would see (a dialog that
asks) and every key the program sends is written as one JSON line to LOG.
A person's key press is played through the method Press of the interface
org.marlovent.StandIn: the bound shortcut of that id is activated and
released. Its Settings answer the appearance's color-scheme (0 no
preference, 1 dark, 2 light), first MARLOVENT_STANDIN_COLOR_SCHEME, then
what SetColorScheme of org.marlovent.StandIn chose, as a person switching
the desktop's light or dark look would.

Debian's xdg-desktop-portal (1.16) has version 1 of RemoteDesktop, which
keeps no grant across sessions. With --keeping-grants the stand-in plays
that portal itself too, as version 2 of its published interface describes
it: it owns org.freedesktop.portal.Desktop, answers RemoteDesktop with
Request objects and their Response signals, and hands out a restore token
with each grant, which a later session may offer once instead of asking.
"""
import uuid
import json
import os
import sys

from gi.repository import Gio, GLib

BUS_NAME = "org.freedesktop.impl.portal.desktop.marlovent_standin"
PATH = "/org/freedesktop/portal/desktop"
KEYBOARD = 1
APPEARANCE = ("org.freedesktop.appearance", "color-scheme")
# The data this desktop hands the portal to keep for a later session, and
# recognises when it comes back.
GRANT = GLib.Variant("(suv)", ("marlovent-standin", 1, GLib.Variant("s", "keyboard granted")))

INTERFACES = """
<node>
  <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/>
      <arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.RemoteDesktop">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="SelectDevices">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="NotifyKeyboardKeycode">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="i" name="keycode" direction="in"/>
      <arg type="u" name="state" direction="in"/>
    </method>
    <method name="NotifyKeyboardKeysym">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="i" name="keysym" direction="in"/>
      <arg type="u" name="state" direction="in"/>
    </method>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.marlovent.StandIn">
    <method name="Press">
      <arg type="s" name="shortcut_id" direction="in"/>
    </method>
    <method name="SetColorScheme">
      <arg type="u" name="scheme" direction="in"/>
    </method>
  </interface>
</node>
"""

SESSION_INTERFACE = """
<node>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""


class StandIn:
    def __init__(self, connection, log_path):
        self.connection = connection
        self.log = open(log_path, "a", buffering=1)
        self.sessions = {}
        self.bound = {}
        self.color_scheme = int(os.environ.get("MARLOVENT_STANDIN_COLOR_SCHEME", "0"))
        self.session_node = Gio.DBusNodeInfo.new_for_xml(SESSION_INTERFACE).interfaces[0]

    def note(self, **entry):
        self.log.write(json.dumps(entry) + "\n")

    def open_session(self, path, kind):
        def on_call(connection, sender, object_path, interface, method, params, invocation):
            self.note(event="session-closed", kind=kind)
            self.sessions.pop(object_path, None)
            self.bound.pop(object_path, None)
            invocation.return_value(None)
            GLib.idle_add(lambda: connection.unregister_object(registration) and False)

        registration = self.connection.register_object(path, self.session_node, on_call, None, None)
        self.sessions[path] = {"kind": kind, "restored": False, "started": False}

    def call(self, connection, sender, path, interface, method, params, invocation):
        args = params.unpack()
        name = f"{interface.rsplit('.', 1)[-1]}.{method}"
        if method == "CreateSession":
            self.open_session(args[1], interface.rsplit(".", 1)[-1])
            self.note(event="create-session", portal=interface.rsplit(".", 1)[-1], app_id=args[2])
            return invocation.return_value(GLib.Variant("(ua{sv})", (0, {})))
        if name == "GlobalShortcuts.BindShortcuts":
            session, shortcuts = args[1], args[2]
            # What a desktop's dialog would end with: each shortcut bound to
            # the trigger the program preferred, or to one of the desktop's.
            answered = []
            for shortcut_id, info in shortcuts:
                trigger = info.get("preferred_trigger") or f"LOGO+{len(answered) + 1}"
                answered.append((shortcut_id, {"description": GLib.Variant("s", info.get("description", "")),
                                               "trigger_description": GLib.Variant("s", trigger)}))
            self.bound[session] = [shortcut_id for shortcut_id, _ in answered]
            self.note(event="ask", portal="GlobalShortcuts",
                      shortcuts={i: {k: v for k, v in info.items()} for i, info in shortcuts})
            return invocation.return_value(GLib.Variant("(ua{sv})", (0, {
                "shortcuts": GLib.Variant("a(sa{sv})", answered)})))
        if name == "GlobalShortcuts.ListShortcuts":
            listed = [(i, {"description": GLib.Variant("s", ""), "trigger_description": GLib.Variant("s", "")})
                      for i in self.bound.get(args[1], [])]
            return invocation.return_value(GLib.Variant("(ua{sv})", (0, {
                "shortcuts": GLib.Variant("a(sa{sv})", listed)})))
        if name == "RemoteDesktop.SelectDevices":
            options = args[3]
            session = self.sessions.get(args[1])
            if session is None:
                return invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such session")
            session["types"] = options.get("types", KEYBOARD)
            session["restored"] = options.get("restore_data") == GRANT.unpack()
            session["persist_mode"] = options.get("persist_mode", 0)
            self.note(event="select-devices", types=session["types"], persist_mode=session["persist_mode"],
                      restored=session["restored"])
            return invocation.return_value(GLib.Variant("(ua{sv})", (0, {})))
        if name == "RemoteDesktop.Start":
            session = self.sessions.get(args[1])
            if session is None:
                return invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such session")
            if not session["restored"]:
                self.note(event="ask", portal="RemoteDesktop")
            session["started"] = True
            results = {"devices": GLib.Variant("u", session.get("types", KEYBOARD) & KEYBOARD)}
            if session.get("persist_mode", 0):
                results["persist_mode"] = GLib.Variant("u", session["persist_mode"])
                results["restore_data"] = GRANT
            return invocation.return_value(GLib.Variant("(ua{sv})", (0, results)))
        if name in ("RemoteDesktop.NotifyKeyboardKeysym", "RemoteDesktop.NotifyKeyboardKeycode"):
            session = self.sessions.get(args[0])
            self.note(event="keysym" if method.endswith("Keysym") else "keycode", code=args[2], state=args[3],
                      started=bool(session and session["started"]))
            return invocation.return_value(None)
        if name == "Settings.Read":
            if tuple(args) != APPEARANCE:
                return invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")
            return invocation.return_value(GLib.Variant("(v)", (GLib.Variant("u", self.color_scheme),)))
        if name == "Settings.ReadAll":
            wanted = args[0]
            found = {} if wanted and APPEARANCE[0] not in wanted and "" not in wanted else {
                APPEARANCE[0]: {APPEARANCE[1]: GLib.Variant("u", self.color_scheme)}}
            return invocation.return_value(GLib.Variant("(a{sa{sv}})", (found,)))
        if name == "StandIn.SetColorScheme":
            self.color_scheme = args[0]
            connection.emit_signal(None, PATH, "org.freedesktop.impl.portal.Settings", "SettingChanged",
                                   GLib.Variant("(ssv)", (*APPEARANCE, GLib.Variant("u", self.color_scheme))))
            self.note(event="color-scheme", scheme=self.color_scheme)
            return invocation.return_value(None)
        if name == "StandIn.Press":
            for session, ids in self.bound.items():
                if args[0] not in ids:
                    continue
                for signal in ("Activated", "Deactivated"):
                    connection.emit_signal(None, PATH, "org.freedesktop.impl.portal.GlobalShortcuts", signal,
                                           GLib.Variant("(osta{sv})", (session, args[0], 0, {})))
                self.note(event="press", shortcut=args[0])
                return invocation.return_value(None)
            return invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "no shortcut of that id")
        return invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", name)

    def get_property(self, connection, sender, path, interface, name):
        if name == "AvailableDeviceTypes":
            return GLib.Variant("u", KEYBOARD)
        return GLib.Variant("u", 1 if interface.endswith(("GlobalShortcuts", "Settings")) else 2)


FRONT_INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="SelectDevices">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="NotifyKeyboardKeysym">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="i" name="keysym" direction="in"/>
      <arg type="u" name="state" direction="in"/>
    </method>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""


class KeepingPortal:
    """RemoteDesktop of the portal, version 2, with grants kept by token."""

    def __init__(self, connection, log_path):
        self.connection = connection
        self.log = open(log_path, "a", buffering=1)
        self.sessions = {}
        # Tokens handed out and not yet spent.
        self.tokens = set()

    def note(self, **entry):
        self.log.write(json.dumps(entry) + "\n")

    def respond(self, sender, token, results):
        path = f"{PATH}/request/{sender[1:].replace('.', '_')}/{token}"
        GLib.idle_add(lambda: self.connection.emit_signal(
            sender, path, "org.freedesktop.portal.Request", "Response",
            GLib.Variant("(ua{sv})", (0, results))) and False)
        return GLib.Variant("(o)", (path,))

    def call(self, connection, sender, path, interface, method, params, invocation):
        args = params.unpack()
        if method == "CreateSession":
            options = args[0]
            session = f"{PATH}/session/{sender[1:].replace('.', '_')}/{options['session_handle_token']}"
            self.sessions[session] = {"sender": sender, "started": False, "restored": False}
            return invocation.return_value(self.respond(sender, options["handle_token"], {
                "session_handle": GLib.Variant("s", session)}))
        session = self.sessions.get(args[0])
        if session is None or session["sender"] != sender:
            return invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such session")
        if method == "SelectDevices":
            options = args[1]
            offered = options.get("restore_token")
            session["restored"] = offered in self.tokens
            self.tokens.discard(offered)
            session["persist_mode"] = options.get("persist_mode", 0)
            self.note(event="select-devices", types=options.get("types"), persist_mode=session["persist_mode"],
                      offered_token=offered is not None, restored=session["restored"])
            return invocation.return_value(self.respond(sender, options["handle_token"], {}))
        if method == "Start":
            if not session["restored"]:
                self.note(event="ask", portal="RemoteDesktop")
            session["started"] = True
            results = {"devices": GLib.Variant("u", KEYBOARD)}
            if session["persist_mode"]:
                token = str(uuid.uuid4())
                self.tokens.add(token)
                self.note(event="grant", token=token)
                results["restore_token"] = GLib.Variant("s", token)
            return invocation.return_value(self.respond(sender, args[2]["handle_token"], results))
        if method == "NotifyKeyboardKeysym":
            self.note(event="keysym", code=args[2], state=args[3], started=session["started"])
            return invocation.return_value(None)
        return invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def get_property(self, connection, sender, path, interface, name):
        return GLib.Variant("u", KEYBOARD if name == "AvailableDeviceTypes" else 2)


def main():
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    if sys.argv[1] == "--keeping-grants":
        portal = KeepingPortal(connection, sys.argv[2])
        interface = Gio.DBusNodeInfo.new_for_xml(FRONT_INTERFACE).interfaces[0]
        connection.register_object(PATH, interface, portal.call, portal.get_property, None)
        Gio.bus_own_name_on_connection(connection, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                                       None, lambda *_: loop.quit())
        loop.run()
        return
    standin = StandIn(connection, sys.argv[1])
    for interface in Gio.DBusNodeInfo.new_for_xml(INTERFACES).interfaces:
        connection.register_object(PATH, interface, standin.call, standin.get_property, None)
    Gio.bus_own_name_on_connection(connection, BUS_NAME, Gio.BusNameOwnerFlags.NONE, None,
                                   lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
