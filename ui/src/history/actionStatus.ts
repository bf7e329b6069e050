// The status line under the list: the outcome of the last action, with an
// optional button (undo) that acts on it.
export interface ActionStatus {
  text: string;
  tone: "success" | "error";
  action?: { label: string; onClick: () => void };
  deferClearUntilNextShortcutOpen?: boolean;
}
