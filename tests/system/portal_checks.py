"""The real xdg-desktop-portal over the stand-in desktop (portal_standin.py).

Both run on the session bus of the caller, which must be a private one
(dbus-run-session): the portal owns org.freedesktop.portal.Desktop there.
"""
import json
import os
import subprocess
import sys

from desktop_checks import check, stop_children, wait_for

PORTAL = "/usr/libexec/xdg-desktop-portal"
STANDIN_NAME = "org.freedesktop.impl.portal.desktop.marlovent_standin"
DESKTOP = "marlovent-standin"
HERE = os.path.dirname(os.path.abspath(__file__))


def name_has_owner(name):
    done = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                           "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name],
                          capture_output=True, text=True, timeout=30)
    return done.returncode == 0 and "true" in done.stdout


class Portal:
    """The portal and the stand-in desktop behind it, until close().
    With `keeping_grants` the stand-in plays the portal too, in the version
    that keeps grants (see portal_standin.py)."""

    def __init__(self, work, keeping_grants=False):
        self.children = []
        self.log = os.path.join(work, "portal-standin.jsonl")
        open(self.log, "w").close()
        if keeping_grants:
            self.children.append(subprocess.Popen([sys.executable, os.path.join(HERE, "portal_standin.py"),
                                                   "--keeping-grants", self.log]))
            check(wait_for(lambda: name_has_owner("org.freedesktop.portal.Desktop"), 30),
                  "the stand-in portal did not come up")
            return
        check(os.path.exists(PORTAL), f"{PORTAL} is not installed")
        folder = os.path.join(work, "portals")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "marlovent-standin.portal"), "w") as out:
            out.write(f"[portal]\nDBusName={STANDIN_NAME}\n"
                      "Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;"
                      "org.freedesktop.impl.portal.RemoteDesktop;org.freedesktop.impl.portal.Settings;\n"
                      f"UseIn={DESKTOP}\n")
        errors = open(os.path.join(work, "portal-stderr.txt"), "w")
        self.children.append(subprocess.Popen([sys.executable, os.path.join(HERE, "portal_standin.py"), self.log],
                                              stderr=errors))
        check(wait_for(lambda: name_has_owner(STANDIN_NAME), 30), "the stand-in desktop did not come up")
        env = dict(os.environ, XDG_DESKTOP_PORTAL_DIR=folder, XDG_CURRENT_DESKTOP=DESKTOP)
        self.children.append(subprocess.Popen([PORTAL, "--replace", "--verbose"], env=env, stdout=errors, stderr=errors))
        check(wait_for(lambda: name_has_owner("org.freedesktop.portal.Desktop"), 30), "the portal did not come up")

    def events(self, kind=None):
        with open(self.log) as lines:
            entries = [json.loads(line) for line in lines if line.strip()]
        return [entry for entry in entries if kind is None or entry.get("event") == kind]

    def press(self, shortcut_id):
        """A person's press of the key the desktop bound to `shortcut_id`."""
        done = subprocess.run(["gdbus", "call", "--session", "--dest", STANDIN_NAME, "--object-path",
                               "/org/freedesktop/portal/desktop", "--method", "org.marlovent.StandIn.Press",
                               shortcut_id], capture_output=True, text=True, timeout=30)
        check(done.returncode == 0, f"press {shortcut_id}: {done.stderr}")

    def set_color_scheme(self, scheme):
        """The desktop's look switched: 0 no preference, 1 dark, 2 light."""
        done = subprocess.run(["gdbus", "call", "--session", "--dest", STANDIN_NAME, "--object-path",
                               "/org/freedesktop/portal/desktop", "--method", "org.marlovent.StandIn.SetColorScheme",
                               str(scheme)], capture_output=True, text=True, timeout=30)
        check(done.returncode == 0, f"color scheme {scheme}: {done.stderr}")

    def close(self):
        stop_children(self.children)
