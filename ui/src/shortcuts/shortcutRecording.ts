// Turning one key press into a global-shortcut accelerator the back end can
// register, and refusing the presses that would clash with the system or
// leave a person with a shortcut that types text.
export interface ShortcutRecord {
  accelerator: string;
  display: string;
  warning?: string;
}

export interface ShortcutPreset extends ShortcutRecord {
  recommendation: string;
  description: string;
}

export interface ShortcutKeyEvent {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

export type ShortcutValidation =
  | { kind: "cancel" }
  | { kind: "invalid"; message: string }
  | { kind: "valid"; shortcut: ShortcutRecord };

export const CLASH_WARNING = "このショートカットは一般的な操作と競合する可能性があります。他アプリが優先される場合があります。";
export const FORBIDDEN_MESSAGE = "このショートカットはWindowsや他のアプリと競合しやすいため、Marloventでは使用できません。";
export const MODIFIER_ONLY_MESSAGE = "修飾キーだけでは登録できません";
export const UNSUPPORTED_KEY_MESSAGE = "このキーは登録できません";
export const NO_MODIFIER_MESSAGE = "修飾キーを1つ以上含めてください";
export const UNSET_DISPLAY = "未設定";

export const SHORTCUT_PRESETS: readonly ShortcutPreset[] = [
  { accelerator: "CommandOrControl+Alt+Space", display: "Ctrl + Alt + Space", recommendation: "最もおすすめ", description: "覚えやすく、呼び出し用として使いやすい。" },
  { accelerator: "CommandOrControl+Alt+Z", display: "Ctrl + Alt + Z", recommendation: "おすすめ", description: "左手で押しやすく、素早く呼び出しやすい。" },
  { accelerator: "CommandOrControl+Alt+X", display: "Ctrl + Alt + X", recommendation: "おすすめ", description: "左手で押しやすく、キー位置も近い。" },
  { accelerator: "CommandOrControl+Alt+Q", display: "Ctrl + Alt + Q", recommendation: "候補", description: "左手で押しやすく、通常の編集操作と被りにくい。" },
];

const MODIFIER_KEYS = new Set(["Alt", "Control", "Meta", "Shift", "OS"]);
const NAMED_KEYS = new Set(["Backspace", "Delete", "End", "Enter", "Home", "Insert", "PageDown", "PageUp", "Tab"]);
const CTRL_CLASH_KEYS = new Set(["A", "C", "F", "P", "S", "V", "X", "Z"]);

const PART_DISPLAY: Record<string, string> = {
  CommandOrControl: "Ctrl",
  CmdOrCtrl: "Ctrl",
  Command: "⌘",
  Cmd: "⌘",
  Alt: "Alt",
  PageDown: "Page Down",
  PageUp: "Page Up",
};

function partDisplay(part: string): string {
  return Object.hasOwn(PART_DISPLAY, part) ? PART_DISPLAY[part] : part;
}

export function formatAccelerator(accelerator: string | null | undefined): string {
  if (!accelerator) return UNSET_DISPLAY;
  return accelerator.split("+").map(partDisplay).join(" + ");
}

// The physical key for letters and main-row digits, so that a layout that
// moves the letters still records the key the back end grabs.
function keyName(e: ShortcutKeyEvent): string | null {
  if (e.key === " " || e.key === "Spacebar" || e.code === "Space") return "Space";
  const letter = /^Key([A-Z])$/.exec(e.code);
  if (letter) return letter[1];
  const digit = /^Digit([0-9])$/.exec(e.code);
  if (digit) return digit[1];
  if (/^F([1-9]|1[0-9]|2[0-4])$/.test(e.key)) return e.key;
  if (NAMED_KEYS.has(e.key)) return e.key;
  return null;
}

export function validateShortcutKey(e: ShortcutKeyEvent): ShortcutValidation {
  if (e.key === "Escape") return { kind: "cancel" };
  if (e.metaKey || e.key === "Meta" || e.key === "OS") return { kind: "invalid", message: FORBIDDEN_MESSAGE };
  if (MODIFIER_KEYS.has(e.key)) return { kind: "invalid", message: MODIFIER_ONLY_MESSAGE };
  const key = keyName(e);
  if (key === null) return { kind: "invalid", message: UNSUPPORTED_KEY_MESSAGE };
  const modifiers: [string, string][] = [];
  if (e.ctrlKey) modifiers.push(["CommandOrControl", "Ctrl"]);
  if (e.altKey) modifiers.push(["Alt", "Alt"]);
  if (e.shiftKey) modifiers.push(["Shift", "Shift"]);
  // Shift alone would register a shortcut that swallows a capital letter
  // everywhere, so it counts as no modifier.
  if (modifiers.length === 0 || (e.shiftKey && !e.ctrlKey && !e.altKey)) {
    return { kind: "invalid", message: NO_MODIFIER_MESSAGE };
  }
  if ((e.altKey && !e.ctrlKey) || (e.ctrlKey && e.altKey && key === "Delete")) {
    return { kind: "invalid", message: FORBIDDEN_MESSAGE };
  }
  const ctrlOnly = e.ctrlKey && !e.altKey && !e.shiftKey;
  const ctrlShift = e.ctrlKey && e.shiftKey && !e.altKey;
  const clashes = (ctrlOnly && CTRL_CLASH_KEYS.has(key)) || (ctrlShift && (key === "V" || key === "Space"));
  const shortcut: ShortcutRecord = {
    accelerator: [...modifiers.map(([a]) => a), key].join("+"),
    display: [...modifiers.map(([, d]) => d), partDisplay(key)].join(" + "),
  };
  if (clashes) shortcut.warning = CLASH_WARNING;
  return { kind: "valid", shortcut };
}
