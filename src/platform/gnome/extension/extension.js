// The desktop's side of Marlovent on GNOME Shell: the clipboard, the window
// list, the pointer, the paste keys and the program's shortcuts, handed over
// D-Bus to the program and to nobody else. Nothing here logs or keeps what is copied, beyond serving the
// program's own copy as the clipboard.
'use strict';

const { Clutter, Gio, GLib, Meta, Shell } = imports.gi;
const Main = imports.ui.main;
const ExtensionUtils = imports.misc.extensionUtils;

const OBJECT_PATH = '/org/marlovent/Shell';
const INTERFACE = 'org.marlovent.Shell';
const API_VERSION = 1;
// No read is asked for more than this, whatever the program asks: a
// D-Bus message carries at most 128 MiB.
const READ_CEILING = 96 * 1024 * 1024;
// The keys of the schema the program's shortcuts are bound under.
const SHORTCUT_SLOTS = ['shortcut-0', 'shortcut-1', 'shortcut-2', 'shortcut-3'];

// The modifiers go by their keys (evdev codes): a modifier sent by its
// keysym does not reach the state the next key is read with.
const MODIFIER_KEYS = new Map([
    [0xffe1, 42], [0xffe2, 54], // Shift
    [0xffe3, 29], [0xffe4, 97], // Control
    [0xffe9, 56], [0xffea, 100], // Alt
    [0xffeb, 125], [0xffec, 126], // Super
]);

const KEY_INTERVAL_MS = 15;
const PASSWORD_MANAGER_HINT = 'x-kde-passwordManagerHint';

const INTERFACE_XML = `
<node>
  <interface name="${INTERFACE}">
    <method name="Register"><arg type="u" direction="out" name="version"/></method>
    <method name="ReadClipboard">
      <arg type="s" direction="in" name="mime_type"/>
      <arg type="u" direction="in" name="limit"/>
      <arg type="ay" direction="out" name="data"/>
    </method>
    <method name="ClipboardTypes"><arg type="as" direction="out" name="mime_types"/></method>
    <method name="SetClipboard">
      <arg type="a(say)" direction="in" name="blocks"/>
      <arg type="b" direction="out" name="set"/>
    </method>
    <method name="ListWindows">
      <arg type="a(tssubbiiii)" direction="out" name="windows"/>
      <arg type="t" direction="out" name="focused"/>
    </method>
    <method name="Pointer"><arg type="i" direction="out" name="x"/><arg type="i" direction="out" name="y"/></method>
    <method name="Monitors"><arg type="a(iiiiiiiidb)" direction="out" name="monitors"/></method>
    <method name="Activate"><arg type="t" direction="in" name="window"/><arg type="b" direction="out" name="done"/></method>
    <method name="SendKeys">
      <arg type="a(ub)" direction="in" name="keys"/>
      <arg type="u" direction="out" name="sent"/>
    </method>
    <method name="SetShortcuts"><arg type="as" direction="in" name="accelerators"/></method>
    <signal name="ClipboardChanged"><arg type="as" name="mime_types"/><arg type="b" name="ours"/></signal>
    <signal name="ShortcutPressed"><arg type="u" name="slot"/></signal>
  </interface>
</node>`;

// Mutter's clipboard has one owner, and a memory source holds one type: a
// second memory source set as the owner replaces the first, types and all.
// A source of several types of our own is a Meta.SelectionSource subclass,
// which GJS refuses ("VFunc read_async accepts another callback as a
// parameter"). The program's copy is served in the type most programs paste
// from, the first the program names.
function programPath(dir) {
    try {
        const [, bytes] = dir.get_child('program').load_contents(null);
        return new TextDecoder().decode(bytes).trim();
    } catch (e) {
        return '';
    }
}

class MarloventShell {
    constructor(extension) {
        this._dir = extension.dir;
        this._client = null;
        this._watch = 0;
        this._ownSource = null;
        this._secret = false;
        this._secretGone = false;
    }

    enable() {
        this._settings = ExtensionUtils.getSettings();
        this._program = programPath(this._dir);
        this._selection = global.display.get_selection();
        this._ownerChanged = this._selection.connect('owner-changed', (selection, type, source) => {
            if (type !== Meta.SelectionType.SELECTION_CLIPBOARD)
                return;
            const ours = source !== null && source === this._ownSource;
            if (!ours)
                this._ownSource = null;
            let types = this._types();
            // When a copy's program quits, Mutter keeps its text as a copy
            // of its own, without the password manager's hint: the hint
            // stays with it. Only whether the last copy was a secret is
            // kept here, never what it held.
            if (source === null) {
                this._secretGone = this._secret;
                this._secret = false;
            } else {
                const kept = !ours && this._secretGone && source instanceof Meta.SelectionSourceMemory;
                if (kept && !types.includes(PASSWORD_MANAGER_HINT))
                    types = [...types, PASSWORD_MANAGER_HINT];
                this._secretGone = false;
                this._secret = types.includes(PASSWORD_MANAGER_HINT);
            }
            this._emit('ClipboardChanged', new GLib.Variant('(asb)', [types, ours]));
        });
        this._keyboard = Clutter.get_default_backend().get_default_seat()
            .create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._object.export(Gio.DBus.session, OBJECT_PATH);
        // Keys of an earlier run are not the program's any more.
        SHORTCUT_SLOTS.forEach((key, slot) => {
            this._settings.set_strv(key, []);
            Main.wm.addKeybinding(key, this._settings, Meta.KeyBindingFlags.IGNORE_AUTOREPEAT,
                Shell.ActionMode.ALL, () => this._emit('ShortcutPressed', new GLib.Variant('(u)', [slot])));
        });
    }

    disable() {
        for (const key of SHORTCUT_SLOTS)
            Main.wm.removeKeybinding(key);
        this._selection.disconnect(this._ownerChanged);
        this._object.unexport();
        this._object = null;
        this._dropClient();
        this._keyboard = null;
        this._settings = null;
        this._ownSource = null;
    }

    _types() {
        return this._selection.get_mimetypes(Meta.SelectionType.SELECTION_CLIPBOARD);
    }

    // Signals go to the program's connection alone, never to the bus.
    _emit(name, parameters) {
        if (this._client === null)
            return;
        Gio.DBus.session.emit_signal(this._client, OBJECT_PATH, INTERFACE, name, parameters);
    }

    _dropClient() {
        if (this._watch !== 0)
            Gio.bus_unwatch_name(this._watch);
        this._watch = 0;
        this._client = null;
        // The program's keys are free again once it is gone.
        if (this._settings) {
            for (const key of SHORTCUT_SLOTS)
                this._settings.set_strv(key, []);
        }
    }

    // The caller is the program's own process: the executable the program
    // wrote beside this file when it installed the extension.
    RegisterAsync(params, invocation) {
        const sender = invocation.get_sender();
        if (this._client !== null && this._client !== sender) {
            invocation.return_dbus_error('org.marlovent.Shell.Error.Taken', 'another process is the client');
            return;
        }
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixProcessID', new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, -1, null, (connection, result) => {
                let pid = 0;
                try {
                    [pid] = connection.call_finish(result).deep_unpack();
                } catch (e) {
                    invocation.return_dbus_error('org.marlovent.Shell.Error.Denied', 'caller unknown');
                    return;
                }
                let exe = '';
                try {
                    exe = GLib.file_read_link(`/proc/${pid}/exe`);
                } catch (e) {}
                if (this._program === '' || exe !== this._program) {
                    invocation.return_dbus_error('org.marlovent.Shell.Error.Denied', 'not the program');
                    return;
                }
                if (this._client !== null && this._client !== sender) {
                    invocation.return_dbus_error('org.marlovent.Shell.Error.Taken', 'another process is the client');
                    return;
                }
                if (this._client === null) {
                    this._client = sender;
                    this._watch = Gio.bus_watch_name_on_connection(Gio.DBus.session, sender,
                        Gio.BusNameWatcherFlags.NONE, null, () => this._dropClient());
                }
                invocation.return_value(new GLib.Variant('(u)', [API_VERSION]));
            });
    }

    _allowed(invocation) {
        if (this._client !== null && invocation.get_sender() === this._client)
            return true;
        invocation.return_dbus_error('org.marlovent.Shell.Error.Denied', 'not the registered program');
        return false;
    }

    ClipboardTypesAsync(params, invocation) {
        if (!this._allowed(invocation))
            return;
        invocation.return_value(new GLib.Variant('(as)', [this._types()]));
    }

    ReadClipboardAsync([mimeType, limit], invocation) {
        if (!this._allowed(invocation))
            return;
        const stream = Gio.MemoryOutputStream.new_resizable();
        this._selection.transfer_async(Meta.SelectionType.SELECTION_CLIPBOARD, mimeType,
            Math.min(limit, READ_CEILING), stream, null, (selection, result) => {
                try {
                    selection.transfer_finish(result);
                    stream.close(null);
                } catch (e) {
                    invocation.return_dbus_error('org.marlovent.Shell.Error.Unreadable', 'the owner gave no data');
                    return;
                }
                const bytes = stream.steal_as_bytes();
                invocation.return_value(new GLib.Variant('(ay)', [bytes.toArray()]));
            });
    }

    SetClipboardAsync([blocks], invocation) {
        if (!this._allowed(invocation))
            return;
        if (blocks.length === 0) {
            invocation.return_value(new GLib.Variant('(b)', [false]));
            return;
        }
        const [type, data] = blocks[0];
        const source = Meta.SelectionSourceMemory.new(type, new GLib.Bytes(data));
        this._ownSource = source;
        this._selection.set_owner(Meta.SelectionType.SELECTION_CLIPBOARD, source);
        invocation.return_value(new GLib.Variant('(b)', [true]));
    }

    _windows() {
        return global.display.list_all_windows().filter(w => !w.is_override_redirect() &&
            w.get_window_type() !== Meta.WindowType.DESKTOP);
    }

    ListWindowsAsync(params, invocation) {
        if (!this._allowed(invocation))
            return;
        const rows = this._windows().map(w => {
            const app = Shell.WindowTracker.get_default().get_window_app(w);
            const appId = (app && app.get_id()) || w.get_gtk_application_id() || w.get_wm_class() || '';
            const frame = w.get_frame_rect();
            return [w.get_id(), appId.replace(/\.desktop$/, ''), w.get_title() || '', w.get_pid(),
                w.minimized, w.is_above(), frame.x, frame.y, frame.width, frame.height];
        });
        const focus = global.display.get_focus_window();
        invocation.return_value(new GLib.Variant('(a(tssubbiiii)t)', [rows, focus ? focus.get_id() : 0]));
    }

    PointerAsync(params, invocation) {
        if (!this._allowed(invocation))
            return;
        const [x, y] = global.get_pointer();
        invocation.return_value(new GLib.Variant('(ii)', [x, y]));
    }

    MonitorsAsync(params, invocation) {
        if (!this._allowed(invocation))
            return;
        const rows = [];
        const primary = global.display.get_primary_monitor();
        for (let i = 0; i < global.display.get_n_monitors(); i++) {
            const area = global.display.get_monitor_geometry(i);
            const work = Main.layoutManager.getWorkAreaForMonitor(i);
            rows.push([area.x, area.y, area.width, area.height, work.x, work.y, work.width, work.height,
                global.display.get_monitor_scale(i), i === primary]);
        }
        invocation.return_value(new GLib.Variant('(a(iiiiiiiidb))', [rows]));
    }

    ActivateAsync([id], invocation) {
        if (!this._allowed(invocation))
            return;
        const window = this._windows().find(w => w.get_id() === id);
        if (window)
            Main.activateWindow(window);
        invocation.return_value(new GLib.Variant('(b)', [window !== undefined]));
    }

    // One key at a time, each after the shell handled the one before: a
    // key that reaches the focused window with its modifier still on the
    // way is typed bare.
    SendKeysAsync([keys], invocation) {
        if (!this._allowed(invocation))
            return;
        let sent = 0;
        const next = () => {
            if (this._keyboard === null || sent >= keys.length) {
                invocation.return_value(new GLib.Variant('(u)', [sent]));
                return GLib.SOURCE_REMOVE;
            }
            const [keyval, released] = keys[sent];
            const state = released ? Clutter.KeyState.RELEASED : Clutter.KeyState.PRESSED;
            const key = MODIFIER_KEYS.get(keyval);
            if (key !== undefined)
                this._keyboard.notify_key(GLib.get_monotonic_time(), key, state);
            else
                this._keyboard.notify_keyval(GLib.get_monotonic_time(), keyval, state);
            sent++;
            return GLib.SOURCE_CONTINUE;
        };
        GLib.timeout_add(GLib.PRIORITY_DEFAULT, KEY_INTERVAL_MS, next);
    }

    SetShortcutsAsync([accelerators], invocation) {
        if (!this._allowed(invocation))
            return;
        SHORTCUT_SLOTS.forEach((key, slot) => {
            const accelerator = accelerators[slot];
            this._settings.set_strv(key, accelerator ? [accelerator] : []);
        });
        invocation.return_value(null);
    }

}

function init(meta) {
    return new MarloventShell(meta);
}
