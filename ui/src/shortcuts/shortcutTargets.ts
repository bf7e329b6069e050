// The two global shortcuts a person sets: what is stored, what is being
// saved, the recorder that takes the next key press, and clearing.
import { clearLaunchShortcut, clearQuickPasteShortcut, saveLaunchShortcut, saveQuickPasteShortcut } from "../app/commands";
import { ChangeSignal } from "../app/changeSignal";
import { formatAccelerator, type ShortcutKeyEvent, type ShortcutRecord, validateShortcutKey } from "./shortcutRecording";

export type ShortcutTargetId = "launch" | "quickPaste";
export type ShortcutStatus = "unset" | "active" | "saving" | "failed";

export interface ShortcutTargetState {
  stored: string | null;
  pending: ShortcutRecord | null;
  status: ShortcutStatus;
  error: string | null;
  busy: boolean;
  popoverOpen: boolean;
}

export const RECORDING_PROMPT = "キー入力待ちです。Escapeでキャンセルできます。";

interface TargetTexts {
  field: "launchShortcut" | "quickPasteShortcut";
  save(shortcut: string): Promise<Record<string, unknown>>;
  clear(): Promise<Record<string, unknown>>;
  // The launch shortcut hides the back end's wording behind a hint at a
  // clash; quick paste shows it.
  saveFailed(message: string | null): string;
  clearFailed: string;
}

const TARGETS: Record<ShortcutTargetId, TargetTexts> = {
  launch: {
    field: "launchShortcut",
    save: saveLaunchShortcut,
    clear: clearLaunchShortcut,
    saveFailed: (message) =>
      message ? "このショートカットは現在登録できませんでした。他のアプリと競合している可能性があります。" : "ショートカットを保存できませんでした",
    clearFailed: "ショートカットを解除できませんでした",
  },
  quickPaste: {
    field: "quickPasteShortcut",
    save: saveQuickPasteShortcut,
    clear: clearQuickPasteShortcut,
    saveFailed: (message) => message ?? "クイックペーストのショートカットを保存できませんでした",
    clearFailed: "クイックペーストのショートカットを解除できませんでした",
  },
};

function messageOf(error: unknown): string | null {
  return typeof error === "string" && error !== "" ? error : null;
}

function idle(stored: string | null): ShortcutTargetState {
  return { stored, pending: null, status: stored ? "active" : "unset", error: null, busy: false, popoverOpen: false };
}

export class ShortcutTargets extends ChangeSignal {
  readonly targets: Record<ShortcutTargetId, ShortcutTargetState> = { launch: idle(null), quickPaste: idle(null) };
  recording = false;
  recordingTarget: ShortcutTargetId | null = null;

  constructor(private readonly onRecordingChange: (recording: boolean) => void = () => undefined) {
    super();
  }

  // What the main line of a target's control reads.
  mainLine(id: ShortcutTargetId): string {
    const t = this.targets[id];
    if (this.recording && this.recordingTarget === id) return RECORDING_PROMPT;
    return t.pending ? t.pending.display : formatAccelerator(t.stored);
  }

  pillText(id: ShortcutTargetId): string {
    const t = this.targets[id];
    if (t.status === "failed") return "登録に失敗しました";
    if (t.status === "saving") return "登録中";
    return t.stored ? "有効" : "未設定";
  }

  selectedAccelerator(id: ShortcutTargetId): string | null {
    const t = this.targets[id];
    return t.pending?.accelerator ?? t.stored;
  }

  isEmpty(id: ShortcutTargetId): boolean {
    const t = this.targets[id];
    return !t.stored && !t.pending;
  }

  // A settings record came back: both targets show what is stored.
  applyStored(settings: { launchShortcut?: unknown; quickPasteShortcut?: unknown }): void {
    for (const id of ["launch", "quickPaste"] as const) {
      const value = settings[TARGETS[id].field];
      const t = this.targets[id];
      t.stored = typeof value === "string" && value !== "" ? value : null;
      t.pending = null;
      t.status = t.stored ? "active" : "unset";
    }
    this.changed();
  }

  private setRecording(recording: boolean, target: ShortcutTargetId | null): void {
    const was = this.recording;
    this.recording = recording;
    this.recordingTarget = target;
    if (was !== recording) {
      this.onRecordingChange(false);
      this.onRecordingChange(recording);
    }
  }

  togglePopover(id: ShortcutTargetId): void {
    const other = id === "launch" ? "quickPaste" : "launch";
    this.targets[other].popoverOpen = false;
    this.targets[id].popoverOpen = !this.targets[id].popoverOpen;
    this.targets[id].error = null;
    this.setRecording(false, null);
    this.changed();
  }

  closePopover(id: ShortcutTargetId): void {
    if (!this.targets[id].popoverOpen) return;
    this.targets[id].popoverOpen = false;
    this.changed();
  }

  startRecording(id: ShortcutTargetId): void {
    const t = this.targets[id];
    this.targets.launch.popoverOpen = false;
    this.targets.quickPaste.popoverOpen = false;
    t.pending = null;
    t.status = t.stored ? "active" : "unset";
    t.error = null;
    this.setRecording(true, id);
    this.changed();
  }

  stopRecording(): void {
    if (!this.recording) return;
    this.setRecording(false, null);
    this.changed();
  }

  // A key press while recording; true when it was taken.
  handleKey(e: ShortcutKeyEvent): boolean {
    const id = this.recordingTarget;
    if (!this.recording || id === null) return false;
    const result = validateShortcutKey(e);
    if (result.kind === "cancel") {
      this.targets.launch.error = null;
      this.targets.quickPaste.error = null;
      this.setRecording(false, null);
      this.changed();
    } else if (result.kind === "invalid") {
      const t = this.targets[id];
      t.pending = null;
      t.status = t.stored ? "active" : "unset";
      t.error = result.message;
      this.changed();
    } else {
      this.setRecording(false, null);
      this.targets.launch.popoverOpen = false;
      this.targets.quickPaste.popoverOpen = false;
      this.targets.launch.error = null;
      this.targets.quickPaste.error = null;
      void this.save(id, result.shortcut);
    }
    return true;
  }

  choosePreset(id: ShortcutTargetId, record: ShortcutRecord): void {
    this.setRecording(false, null);
    this.targets[id].popoverOpen = false;
    this.targets[id].error = null;
    void this.save(id, { accelerator: record.accelerator, display: record.display, warning: record.warning });
  }

  async save(id: ShortcutTargetId, record: ShortcutRecord): Promise<void> {
    const t = this.targets[id];
    const texts = TARGETS[id];
    t.pending = record;
    t.status = "saving";
    t.busy = true;
    t.error = null;
    this.changed();
    try {
      const settings = await texts.save(record.accelerator);
      const value = settings?.[texts.field];
      t.stored = typeof value === "string" && value !== "" ? value : null;
      t.status = t.stored ? "active" : "unset";
      t.pending = null;
    } catch (error) {
      t.status = "failed";
      t.error = texts.saveFailed(messageOf(error));
    } finally {
      t.busy = false;
      this.changed();
    }
  }

  async clear(id: ShortcutTargetId): Promise<void> {
    const t = this.targets[id];
    const texts = TARGETS[id];
    if (t.busy) return;
    t.busy = true;
    t.error = null;
    this.changed();
    try {
      const settings = await texts.clear();
      const value = settings?.[texts.field];
      t.stored = typeof value === "string" && value !== "" ? value : null;
      t.status = "unset";
      t.pending = null;
      t.popoverOpen = false;
      this.setRecording(false, null);
    } catch {
      t.error = texts.clearFailed;
    } finally {
      t.busy = false;
      this.changed();
    }
  }

  // The view goes away: recording ends and the main window is told.
  dispose(): void {
    this.recording = false;
    this.recordingTarget = null;
    this.onRecordingChange(false);
  }
}
