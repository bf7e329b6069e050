// The main window's size and place between shows and between starts: the
// size the user leaves it at (500 ms after the last resize) and its place
// whenever it is about to hide or the page goes away. The quick-paste view
// is a size and a place the back end chooses beside the cursor, so neither
// is kept while it is shown: kept, the next start would open the main view
// there (over the panel the cursor was on) at the quick-paste size.
import type { Timers } from "../app/timers";

export const MIN_WIDTH = 360;
export const MIN_HEIGHT = 420;
const SAVE_DELAY_MS = 500;

export interface GeometryWindow {
  scaleFactor(): Promise<number>;
  setLogicalSize(width: number, height: number): Promise<unknown>;
  outerPosition(): Promise<{ x: number; y: number }>;
  onResized(handler: (size: { width: number; height: number }) => void): Promise<() => void>;
}

export interface GeometryCommands {
  getWindowSizeSetting(): Promise<{ width: number; height: number } | null>;
  saveWindowSizeSetting(size: { width: number; height: number }): Promise<unknown>;
  saveWindowPositionSetting(position: { x: number; y: number }): Promise<unknown>;
}

export class WindowGeometry {
  private scale = 1;
  private mounted = true;
  private timer: unknown = null;
  private unlisten: (() => void) | null = null;

  constructor(
    private readonly window: GeometryWindow,
    private readonly commands: GeometryCommands,
    private readonly timers: Timers,
    // Whether the quick-paste view is what the window shows now.
    private readonly quickPasteShown: () => boolean,
  ) {}

  async start(): Promise<void> {
    this.scale = await this.window.scaleFactor().then((s) => (Number.isFinite(s) && s > 0 ? s : 1), () => 1);
    if (!this.mounted) return;
    const saved = await this.commands.getWindowSizeSetting().catch(() => null);
    if (saved && this.mounted) await this.window.setLogicalSize(saved.width, saved.height).catch(() => undefined);
    if (!this.mounted) return;
    const unlisten = await this.window.onResized((size) => this.resized(size)).catch(() => null);
    if (!unlisten) return;
    if (this.mounted) this.unlisten = unlisten;
    else unlisten();
  }

  private resized(physical: { width: number; height: number }): void {
    const width = Math.round(physical.width / this.scale);
    const height = Math.round(physical.height / this.scale);
    const skip = this.quickPasteShown() || (width === MIN_WIDTH && height === MIN_HEIGHT);
    this.cancel();
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      if (!skip) void this.commands.saveWindowSizeSetting({ width, height }).catch(() => undefined);
    }, SAVE_DELAY_MS);
  }

  // Before a hide and when the page goes away.
  async savePosition(): Promise<void> {
    if (this.quickPasteShown()) return;
    const position = await this.window.outerPosition().catch(() => null);
    if (!position || !this.mounted) return;
    await this.commands.saveWindowPositionSetting({ x: Math.round(position.x), y: Math.round(position.y) }).catch(() => undefined);
  }

  private cancel(): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }

  stop(): void {
    this.mounted = false;
    this.cancel();
    this.unlisten?.();
    this.unlisten = null;
  }
}
