// The keys of the quick-paste view: Escape closes, arrows move, Enter and
// the digits paste, typing elsewhere goes into the search field.
import type { HistoryItem } from "../history/types";
import { isInteractiveTarget } from "./pageGuards";
import type { QuickPaste } from "./quickPaste";

export interface QuickPasteKeyHost {
  quickPaste: Pick<QuickPaste, "candidates" | "text" | "moveQuickPasteSelection" | "selected" | "setText">;
  close(): void;
  paste(item: HistoryItem): void;
  focusInput(): void;
}

type KeyEventLike = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey" | "target">;

function digitOf(e: KeyEventLike): number | null {
  const code = /^(?:Digit|Numpad)([1-9])$/.exec(e.code ?? "");
  if (code) return Number(code[1]);
  return /^[1-9]$/.test(e.key) ? Number(e.key) : null;
}

interface Closest {
  closest(selector: string): unknown;
}

const asElement = (target: EventTarget | null): Closest | null =>
  target !== null && typeof (target as Partial<Closest>).closest === "function" ? (target as unknown as Closest) : null;

const inSearchInput = (target: EventTarget | null): boolean => {
  const element = asElement(target);
  return element !== null && element.closest(".quick-paste-search-input") !== null;
};

// A press of the view's own keyboard: where the desktop gives the view the
// keyboard while it shows (a Wayland compositor), its keys reach the search
// field that the view focused on opening. They count as typed into it only
// once the user pressed into it; before, they are the view's keys, as the
// ones the search key hook hands over elsewhere.
export function ownQuickPasteKey<E extends KeyEventLike>(e: E, searchPressed: boolean): KeyEventLike {
  if (searchPressed || !inSearchInput(e.target)) return e;
  return { key: e.key, code: e.code, ctrlKey: e.ctrlKey, altKey: e.altKey, shiftKey: e.shiftKey, metaKey: e.metaKey, target: null };
}

// Answers whether the key was handled.
export function handleQuickPasteKey(e: KeyEventLike, host: QuickPasteKeyHost): boolean {
  const element = asElement(e.target);
  const inInput = inSearchInput(e.target);
  if (e.key === "Escape") {
    host.close();
    return true;
  }
  if (!inInput && element !== null && isInteractiveTarget(element as unknown as Element)) return false;
  const qp = host.quickPaste;
  if (e.key === "ArrowDown" || e.key === "ArrowUp") {
    qp.moveQuickPasteSelection(e.key === "ArrowDown" ? "next" : "previous");
    return true;
  }
  const anyModifier = e.ctrlKey || e.altKey || e.shiftKey || e.metaKey;
  if (e.key === "Enter" && !anyModifier) {
    const item = qp.selected();
    if (item) host.paste(item);
    return true;
  }
  if (inInput) return false;
  if (!anyModifier) {
    const digit = digitOf(e);
    if (digit !== null) {
      const item = qp.candidates[digit - 1];
      if (!item) return false;
      host.paste(item);
      return true;
    }
  }
  const command = e.ctrlKey || e.altKey || e.metaKey;
  if (!command && [...e.key].length === 1) {
    qp.setText(qp.text + e.key);
    host.focusInput();
    return true;
  }
  if (!command && e.key === "Backspace") {
    qp.setText([...qp.text].slice(0, -1).join(""));
    host.focusInput();
    return true;
  }
  return false;
}
