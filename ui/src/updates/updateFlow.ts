// The page's side of the self-updater: the installed version, a manual
// check, download and install with progress, and the status line.
import { ChangeSignal } from "../app/changeSignal";
import { checkForUpdate, downloadAndInstallUpdate, getCurrentAppVersion, type UpdateDownloadEvent } from "../app/commands";
import type { Timers } from "../app/timers";
import type { UpdateInfo, UpdateInstallResult } from "../app/records.generated";
export type { UpdateInfo, UpdateInstallResult };

export type UpdatePhase = "idle" | "checking" | "downloading" | "installing";
export type UpdateTone = "info" | "success" | "error";

export const UPDATE_MESSAGE_MS = 4200;

export function releaseNoteLines(notes: string | null | undefined): string[] {
  if (!notes) return [];
  return notes
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .slice(0, 6);
}

export function progressPercent(downloaded: number, total: number | null): number | null {
  if (total === null || !(total > 0)) return null;
  return Math.min(100, Math.max(0, Math.round((downloaded / total) * 100)));
}

const INSTALL_FAILED = "更新をインストールできませんでした";

// The back end's answer where it names why this system cannot install (a
// build folder, no pkexec, a refused authentication); the fixed text for
// anything else.
export function installFailureText(error: unknown): string {
  return typeof error === "string" && error.startsWith(INSTALL_FAILED) ? error : INSTALL_FAILED;
}

export class UpdateFlow extends ChangeSignal {
  phase: UpdatePhase = "idle";
  info: UpdateInfo | null = null;
  currentVersion = "0.1.0";
  message: { text: string; tone: UpdateTone } | null = null;
  downloaded = 0;
  total: number | null = null;
  private messageTimer: unknown = null;
  private messageWaitsForIdle = false;
  private live = true;

  constructor(
    private readonly timers: Timers,
    private readonly onDismissStartupUpdate: () => void = () => undefined,
  ) {
    super();
  }

  get busy(): boolean {
    return this.phase !== "idle";
  }

  get percent(): number | null {
    return progressPercent(this.downloaded, this.total);
  }

  loadVersion(): void {
    this.live = true;
    getCurrentAppVersion()
      .then((version) => {
        if (this.live && typeof version === "string") {
          this.currentVersion = version;
          this.changed();
        }
      })
      .catch(() => undefined);
  }

  // The main window's start-up check found this update.
  takeStartupInfo(info: UpdateInfo | null): void {
    if (!info) return;
    this.info = info;
    this.currentVersion = info.currentVersion;
    this.setMessage(null);
  }

  private setPhase(phase: UpdatePhase): void {
    this.phase = phase;
    if (phase === "idle" && this.messageWaitsForIdle) this.armMessageTimer();
    this.changed();
  }

  private armMessageTimer(): void {
    this.messageWaitsForIdle = false;
    this.messageTimer = this.timers.setTimeout(() => {
      this.messageTimer = null;
      this.message = null;
      this.changed();
    }, UPDATE_MESSAGE_MS);
  }

  private setMessage(message: { text: string; tone: UpdateTone } | null): void {
    if (this.messageTimer !== null) this.timers.clearTimeout(this.messageTimer);
    this.messageTimer = null;
    this.messageWaitsForIdle = false;
    this.message = message;
    if (message && message.tone !== "error") {
      if (this.phase === "idle") this.armMessageTimer();
      else this.messageWaitsForIdle = true;
    }
    this.changed();
  }

  async check(): Promise<void> {
    if (this.busy) return;
    this.phase = "checking";
    this.info = null;
    this.downloaded = 0;
    this.total = null;
    this.setMessage(null);
    try {
      const info = await checkForUpdate();
      if (!info) this.setMessage({ text: "最新です", tone: "info" });
      else {
        this.currentVersion = info.currentVersion;
        this.info = info;
      }
    } catch {
      this.setMessage({ text: "更新を確認できませんでした", tone: "error" });
    }
    this.setPhase("idle");
  }

  private onProgress(event: UpdateDownloadEvent): void {
    if (event.event === "Started") {
      this.phase = "downloading";
      this.downloaded = 0;
      this.total = typeof event.contentLength === "number" ? event.contentLength : null;
      this.changed();
    } else if (event.event === "Progress") {
      this.downloaded += Number(event.chunkLength) || 0;
      this.changed();
    } else {
      this.phase = "installing";
      this.setMessage({ text: "更新をインストールしています。Marloventが再起動する場合があります。", tone: "info" });
    }
  }

  async install(): Promise<void> {
    if (this.busy || !this.info) return;
    this.phase = "downloading";
    this.downloaded = 0;
    this.total = null;
    this.setMessage(null);
    try {
      const result = await downloadAndInstallUpdate((event) => this.onProgress(event));
      if (!result?.installed) {
        this.info = null;
        this.phase = "idle";
        this.setMessage({ text: "最新です", tone: "info" });
        this.changed();
        return;
      }
      const phase = result.requiresRestart ? "installing" : "idle";
      this.phase = phase;
      this.setMessage({
        text: result.requiresRestart ? "更新をインストールしました。Marloventを再起動します。" : "更新をインストールしました。",
        tone: "success",
      });
    } catch (error) {
      this.phase = "idle";
      this.setMessage({ text: installFailureText(error), tone: "error" });
    }
  }

  later(): void {
    if (this.busy) return;
    this.info = null;
    this.setMessage(null);
    this.onDismissStartupUpdate();
  }

  dispose(): void {
    this.live = false;
    if (this.messageTimer !== null) this.timers.clearTimeout(this.messageTimer);
    this.messageTimer = null;
  }
}
