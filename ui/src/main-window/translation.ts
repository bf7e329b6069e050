// The main window's side of the translation panel: one item, the job the
// back end runs for it, polled every 700 ms while it runs.
import { confirmPrivacyRiskAction } from "../history/itemContent";
import type { HistoryItem } from "../history/types";
import type { PanelMessage } from "../panels/PasteTransformPanel";
import type { TranslationJob } from "../panels/translationJob";
import type { HistorySearch } from "./historySearch";
import type { Timers } from "../app/timers";
import { ChangeSignal } from "../app/changeSignal";

export interface TranslationCommands {
  startLocalAiTranslation(id: number, targetLanguage: string): Promise<TranslationJob>;
  getLocalAiTranslationStatus(jobId: number): Promise<TranslationJob>;
  copyLocalAiTranslationResult(jobId: number): Promise<unknown>;
  pasteLocalAiTranslationResult(jobId: number): Promise<unknown>;
  saveLocalAiTranslationResult(jobId: number): Promise<{ saved: boolean }>;
}

export interface TranslationHost {
  confirm(message: string): boolean;
  surfaceHideReset(reason: string): void;
  // Hides the hover image popup; with a reason, a panel or dialog is
  // opening: the hover preview and the text preview are dismissed with it.
  hideImagePreview(reason?: string): void;
  reloadPinSuggestions(): void;
  beforeOpen(): void;
}

export const TRANSLATION_POLL_MS = 700;

const textOf = (error: unknown, fallback: string) => (typeof error === "string" && error.length > 0 ? error : fallback);

export class Translation extends ChangeSignal {
  item: HistoryItem | null = null;
  job: TranslationJob | null = null;
  message: PanelMessage | null = null;
  starting = false;
  actionBusy = false;
  private pollTimer: unknown = null;

  constructor(
    private readonly commands: TranslationCommands,
    private readonly host: TranslationHost,
    private readonly search: HistorySearch,
    private readonly timers: Timers,
  ) {
    super();
  }

  // A secret-like item shows its content only after the user agrees.
  open(item: HistoryItem): void {
    if (item.itemKind === "image" || item.itemKind === "file") return;
    if (!confirmPrivacyRiskAction(item, "reveal", (m) => this.host.confirm(m))) return;
    this.host.beforeOpen();
    this.host.hideImagePreview("translation-open");
    this.stopPolling();
    this.item = item;
    this.job = null;
    this.message = null;
    this.starting = false;
    this.actionBusy = false;
    this.changed();
  }

  close(): void {
    if (!this.item && !this.job) return;
    this.stopPolling();
    this.item = null;
    this.job = null;
    this.message = null;
    this.starting = false;
    this.actionBusy = false;
    this.changed();
  }

  private stopPolling(): void {
    if (this.pollTimer !== null) this.timers.clearTimeout(this.pollTimer);
    this.pollTimer = null;
  }

  private setJob(job: TranslationJob): void {
    this.job = job;
    this.stopPolling();
    if (job.phase === "running") {
      const id = job.jobId;
      this.pollTimer = this.timers.setTimeout(() => {
        this.pollTimer = null;
        void this.poll(id);
      }, TRANSLATION_POLL_MS);
    }
    this.changed();
  }

  private async poll(jobId: number): Promise<void> {
    try {
      const job = await this.commands.getLocalAiTranslationStatus(jobId);
      if (this.job?.jobId === jobId) this.setJob(job);
    } catch (error) {
      if (this.job?.jobId !== jobId) return;
      this.message = { text: textOf(error, "翻訳状態を読み込めませんでした"), tone: "error" };
      this.setJob(this.job);
    }
  }

  async start(targetLanguage: string): Promise<void> {
    const item = this.item;
    if (!item || this.starting) return;
    this.starting = true;
    this.message = null;
    this.changed();
    try {
      const job = await this.commands.startLocalAiTranslation(item.id, targetLanguage);
      if (this.item === item) this.setJob(job);
    } catch (error) {
      if (this.item === item) this.message = { text: textOf(error, "翻訳を開始できませんでした"), tone: "error" };
    } finally {
      this.starting = false;
      this.changed();
    }
  }

  private ready(): TranslationJob | null {
    const job = this.job;
    return job && job.phase === "completed" && (job.translatedText ?? "").trim() !== "" && !this.actionBusy ? job : null;
  }

  private async action(body: (jobId: number) => Promise<PanelMessage>): Promise<void> {
    const job = this.ready();
    if (!job) return;
    this.actionBusy = true;
    this.message = null;
    this.changed();
    try {
      this.message = await body(job.jobId);
    } finally {
      this.actionBusy = false;
      this.changed();
    }
  }

  copy(): Promise<void> {
    return this.action((id) =>
      this.commands.copyLocalAiTranslationResult(id).then(
        (): PanelMessage => ({ text: "翻訳結果をコピーしました", tone: "success" }),
        (error): PanelMessage => ({ text: textOf(error, "翻訳結果をコピーできませんでした"), tone: "error" }),
      ),
    );
  }

  paste(): Promise<void> {
    return this.action(async (id): Promise<PanelMessage> => {
      this.host.surfaceHideReset("translation-paste-start");
      this.host.hideImagePreview();
      try {
        await this.commands.pasteLocalAiTranslationResult(id);
        return { text: "翻訳結果を貼り付けました", tone: "success" };
      } catch (error) {
        const text = textOf(error, "翻訳結果を貼り付けできませんでした");
        return { text, tone: text.includes("Ctrl+V") ? "success" : "error" };
      }
    });
  }

  save(): Promise<void> {
    return this.action(async (id): Promise<PanelMessage> => {
      try {
        const result = await this.commands.saveLocalAiTranslationResult(id);
        this.search.refreshNow();
        this.host.reloadPinSuggestions();
        return result?.saved ? { text: "翻訳結果を履歴に保存しました", tone: "success" } : { text: "翻訳結果は保存対象外でした", tone: "error" };
      } catch (error) {
        return { text: textOf(error, "翻訳結果を履歴に保存できませんでした"), tone: "error" };
      }
    });
  }
}
