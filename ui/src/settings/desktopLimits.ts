// What the desktop the program runs on lets the settings page offer. A
// Wayland compositor binds no global key for a program and shows it no other
// program's keys, and the screen only where it offers a copy of it, so a
// switch that would need them is shown off and locked with its reason rather
// than left to do nothing.
import type { DesktopLayer, DesktopLayerInfo, DesktopShortcutAction, DesktopShortcutBinding } from "../app/records.generated";

export type DesktopLockedSwitch = "snippetExpansionEnabled" | "snippetSuggestionEnabled" | "screenOcrEnabled";

export interface DesktopLimits {
  // The shortcut recorder can bind a key on this desktop.
  recorder: boolean;
  // The message key of the note the shortcut sections show, if any.
  shortcutNote: string | null;
  // Each locked switch with the message key of its reason.
  locked: Partial<Record<DesktopLockedSwitch, string>>;
  // The message key of what the page says of this desktop above its
  // sections, if anything.
  desktopNote: string | null;
  // Where the desktop binds the shortcuts itself (its shortcut portal), the
  // key it names for each action, "" while none is bound; null elsewhere.
  portalTriggers: Record<DesktopShortcutAction, string> | null;
}

const NO_KEY_HOOK = "settings.desktop.waylandNoKeyHook";

const BY_LAYER: Record<DesktopLayer, DesktopLimits> = {
  x11: { recorder: true, shortcutNote: null, locked: {}, desktopNote: null, portalTriggers: null },
  sim: { recorder: true, shortcutNote: null, locked: {}, desktopNote: null, portalTriggers: null },
  // The x11 layer under XWayland (a compositor without a clipboard protocol)
  // sees only X11 programs, and grabs keys only while an X11 window is in
  // front; the recorder still binds them there.
  xwayland: {
    recorder: true,
    shortcutNote: "settings.desktop.xwaylandShortcuts",
    locked: {},
    desktopNote: "settings.desktop.xwaylandClipboard",
    portalTriggers: null,
  },
  // GNOME Shell on Wayland through our extension: the shell binds the keys
  // the recorder records, but shows no program the keys typed into another.
  gnome: {
    recorder: true,
    shortcutNote: null,
    desktopNote: "settings.desktop.gnomeExtension",
    portalTriggers: null,
    locked: {
      snippetExpansionEnabled: NO_KEY_HOOK,
      snippetSuggestionEnabled: NO_KEY_HOOK,
      screenOcrEnabled: "settings.desktop.waylandNoScreenCopy",
    },
  },
  wayland: {
    recorder: false,
    shortcutNote: "settings.desktop.waylandShortcuts",
    desktopNote: null,
    portalTriggers: null,
    locked: {
      snippetExpansionEnabled: NO_KEY_HOOK,
      snippetSuggestionEnabled: NO_KEY_HOOK,
      screenOcrEnabled: "settings.desktop.waylandNoScreenCopy",
    },
  },
};

// The host's answer: the layer with what its desktop offers beyond it. An
// unknown answer (an older host) is taken as a desktop without limits, as
// the program behaved before it said which layer runs; a bare layer word
// (a host before the desktop said what it offers) keeps that layer's limits.
// Where the desktop binds the shortcuts (`bindings` is a list), the page
// shows its keys in place of the recorder or the note on binding a command;
// where its portal refused (`refusal` says why), the commands to bind by hand.
export function desktopLimits(answer: unknown, bindings: unknown = null, refusal: unknown = ""): DesktopLimits {
  const info = typeof answer === "object" && answer !== null ? (answer as Partial<DesktopLayerInfo>) : null;
  const layer = info ? info.layer : answer;
  let limits = typeof layer === "string" && Object.hasOwn(BY_LAYER, layer) ? BY_LAYER[layer as DesktopLayer] : BY_LAYER.x11;
  // A compositor that copies the window in front off the screen serves screen OCR.
  if (info?.screenCopy === true && limits.locked.screenOcrEnabled !== undefined) {
    const { screenOcrEnabled: _open, ...locked } = limits.locked;
    limits = { ...limits, locked };
  }
  // GNOME without our extension serving: how to turn it on, or that it failed.
  if (limits === BY_LAYER.xwayland && (info?.gnomeExtension === "off" || info?.gnomeExtension === "failed")) {
    limits = { ...limits, desktopNote: info.gnomeExtension === "off" ? "settings.desktop.gnomeExtensionOff" : "settings.desktop.gnomeExtensionFailed" };
  }
  if (typeof refusal === "string" && refusal !== "") {
    return { ...limits, recorder: false, shortcutNote: "settings.desktop.portalRefused", portalTriggers: null };
  }
  if (!Array.isArray(bindings)) return limits;
  const portalTriggers: Record<DesktopShortcutAction, string> = { show: "", quickPaste: "" };
  for (const binding of bindings as DesktopShortcutBinding[]) {
    if (binding && Object.hasOwn(portalTriggers, binding.action) && typeof binding.trigger === "string") {
      portalTriggers[binding.action] = binding.trigger;
    }
  }
  return { ...limits, recorder: false, shortcutNote: "settings.desktop.portalShortcuts", portalTriggers };
}

// What a switch shows: off while locked, whatever is stored, so that a
// choice made on another desktop comes back there.
export function shownSwitch(limits: DesktopLimits, key: DesktopLockedSwitch, stored: boolean): { checked: boolean; reason: string | null } {
  const reason = limits.locked[key] ?? null;
  return { checked: reason === null && stored, reason };
}
