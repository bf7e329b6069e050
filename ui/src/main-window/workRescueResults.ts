import { ChangeSignal } from "../app/changeSignal";
// The input-rescue groups shown above the history list while a search
// includes input rescue: one request per change of the query, numbered so
// that only the latest answer counts.
import type { WorkSnapshotGroup } from "../app/records.generated";
export type { WorkSnapshotGroup };
export interface WorkRescueCommands {
  searchWorkSnapshots(query: string, limit: number): Promise<WorkSnapshotGroup[]>;
  listLikelyLostWorkSnapshots(limit: number): Promise<WorkSnapshotGroup[]>;
}

export const WORK_RESCUE_RESULT_LIMIT = 8;
export const WORK_RESCUE_ERROR = "入力レスキューを読み込めませんでした";

export class WorkRescueResults extends ChangeSignal {
  groups: WorkSnapshotGroup[] = [];
  loading = false;
  error: string | null = null;
  private counter = 0;
  private lastQuery: string | null = null;

  constructor(private readonly commands: WorkRescueCommands) {
    super();
  }

  // Called whenever the view, the source or the debounced query changes.
  update(qualifies: boolean, query: string): void {
    if (!qualifies) {
      if (this.lastQuery === null) return;
      this.counter += 1;
      this.lastQuery = null;
      this.groups = [];
      this.loading = false;
      this.error = null;
      this.changed();
      return;
    }
    const trimmed = query.trim();
    if (this.lastQuery === trimmed) return;
    this.lastQuery = trimmed;
    void this.load(trimmed);
  }

  private async load(query: string): Promise<void> {
    const mine = ++this.counter;
    this.loading = true;
    this.changed();
    try {
      const answer =
        query !== ""
          ? await this.commands.searchWorkSnapshots(query, WORK_RESCUE_RESULT_LIMIT)
          : await this.commands.listLikelyLostWorkSnapshots(WORK_RESCUE_RESULT_LIMIT);
      if (mine !== this.counter) return;
      this.groups = (Array.isArray(answer) ? answer : []).slice(0, WORK_RESCUE_RESULT_LIMIT);
      this.error = null;
    } catch {
      if (mine !== this.counter) return;
      this.groups = [];
      this.error = WORK_RESCUE_ERROR;
    } finally {
      if (mine === this.counter) {
        this.loading = false;
        this.changed();
      }
    }
  }
}
