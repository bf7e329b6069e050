// The pin suggestions the back end scores: loaded after uses, pinned or
// dismissed from the bar above the history list.
import type { PinSuggestion } from "../app/records.generated";
export type { PinSuggestion };
import { ChangeSignal } from "../app/changeSignal";

export interface PinSuggestionCommands {
  listPinSuggestions(limit: number): Promise<PinSuggestion[]>;
  dismissPinSuggestion(id: number): Promise<unknown>;
}

export const PIN_SUGGESTION_LIMIT = 3;

export class PinSuggestions extends ChangeSignal {
  list: PinSuggestion[] = [];
  enabled = true;
  private counter = 0;

  constructor(private readonly commands: PinSuggestionCommands) {
    super();
  }

  setEnabled(enabled: boolean): void {
    if (this.enabled === enabled) return;
    this.enabled = enabled;
    void this.load();
  }

  // Only the latest load counts; a failure empties the list silently.
  async load(): Promise<void> {
    const mine = ++this.counter;
    if (!this.enabled) {
      this.list = [];
      this.changed();
      return;
    }
    try {
      const answer = await this.commands.listPinSuggestions(PIN_SUGGESTION_LIMIT);
      if (mine !== this.counter) return;
      this.list = Array.isArray(answer) ? answer : [];
    } catch {
      if (mine !== this.counter) return;
      this.list = [];
    }
    this.changed();
  }

  remove(id: number): void {
    if (!this.list.some((s) => s.item.id === id)) return;
    this.list = this.list.filter((s) => s.item.id !== id);
    this.changed();
  }

  dismiss(id: number): Promise<unknown> {
    return this.commands.dismissPinSuggestion(id);
  }
}
