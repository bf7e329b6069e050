// Selection rules of the history list and quick paste, and the launch
// shortcut as the page matches it.
export interface HasId {
  id: number;
}

export function applySelectionRule(items: readonly HasId[], selected: number | null, preferFirst = false): number | null {
  if (items.length === 0) return null;
  if (!preferFirst && selected !== null && items.some((i) => i.id === selected)) return selected;
  return items[0].id;
}

export function moveSelection(
  items: readonly HasId[],
  selected: number | null,
  direction: "next" | "previous",
  wrap: boolean,
): number | null {
  if (items.length === 0) return null;
  const last = items.length - 1;
  const found = selected === null ? -1 : items.findIndex((i) => i.id === selected);
  const start = found >= 0 ? found : direction === "next" ? 0 : last;
  let index = start + (direction === "next" ? 1 : -1);
  if (index < 0) index = wrap ? last : 0;
  if (index > last) index = wrap ? 0 : last;
  return items[index].id;
}

export interface ParsedShortcut {
  key: string;
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
  commandOrControl: boolean;
}

const MODIFIERS = new Set([
  "Alt", "Command", "CommandOrControl", "Cmd", "CmdOrCtrl", "Control", "Ctrl", "Meta", "Option", "Shift", "Super",
]);

export function parseShortcut(accelerator: string | null | undefined): ParsedShortcut | null {
  if (typeof accelerator !== "string" || accelerator.trim() === "") return null;
  const parts = accelerator.split("+").map((p) => p.trim()).filter((p) => p.length > 0);
  const keys = parts.filter((p) => !MODIFIERS.has(p));
  if (keys.length === 0) return null;
  const has = (...names: string[]) => parts.some((p) => names.includes(p));
  return {
    key: keys[keys.length - 1],
    ctrl: has("Control", "Ctrl"),
    alt: has("Alt", "Option"),
    shift: has("Shift"),
    meta: has("Command", "Cmd", "Meta", "Super"),
    commandOrControl: has("CommandOrControl", "CmdOrCtrl"),
  };
}

export interface KeyLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

export function eventKeyName(event: Pick<KeyLike, "key" | "code">): string {
  if (event.key === " " || event.key === "Spacebar" || event.code === "Space") return "Space";
  const letter = /^Key([A-Z])$/.exec(event.code);
  if (letter) return letter[1];
  const digit = /^Digit([0-9])$/.exec(event.code);
  if (digit) return digit[1];
  return event.key.length === 1 ? event.key.toUpperCase() : event.key;
}

export function matchesShortcut(event: KeyLike, shortcut: ParsedShortcut | null, isApple: boolean): boolean {
  if (!shortcut) return false;
  const ctrl = shortcut.ctrl || (shortcut.commandOrControl && !isApple);
  const meta = shortcut.meta || (shortcut.commandOrControl && isApple);
  return (
    eventKeyName(event) === shortcut.key &&
    event.ctrlKey === ctrl &&
    event.altKey === shortcut.alt &&
    event.shiftKey === shortcut.shift &&
    event.metaKey === meta
  );
}

export function isApplePlatform(platform: string, userAgent: string): boolean {
  return platform.toLowerCase().includes("mac") || /Macintosh|Mac OS X/.test(userAgent);
}
