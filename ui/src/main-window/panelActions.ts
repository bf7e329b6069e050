// The main window's side of the transform panel and the tray: their state
// and the commands they run. The panels themselves only show it.
import { confirmPrivacyRiskAction } from "../history/itemContent";
import type { HistoryItem } from "../history/types";
import type { PanelMessage, TransformSource } from "../panels/PasteTransformPanel";
import { copyAllStatus, isTextEntry, joinedText, PasteQueue } from "../panels/pasteQueue";
import { itemsEqual } from "./historyFilter";
import type { HistorySearch } from "./historySearch";
import { PASTE_FALLBACK_TEXT, type ItemActions } from "./itemActions";

export interface TextCommands {
  copyPlainTextContent(content: string): Promise<unknown>;
  pastePlainTextContent(content: string): Promise<unknown>;
  savePlainTextContent(content: string): Promise<{ saved: boolean }>;
}

export interface PanelHost {
  confirm(message: string): boolean;
  surfaceHideReset(reason: string): void;
  hideImagePreview(): void;
  reloadPinSuggestions(): void;
  // Opening the transform panel closes the collection panel and the text preview.
  beforeTransformOpen(): void;
}

const textOf = (error: unknown, fallback: string) => (typeof error === "string" && error.length > 0 ? error : fallback);

export class PanelActions {
  transformSource: TransformSource | null = null;
  transformBusy = false;
  transformMessage: PanelMessage | null = null;
  readonly tray = new PasteQueue();
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly commands: TextCommands,
    private readonly host: PanelHost,
    private readonly actions: ItemActions,
    private readonly search: HistorySearch,
  ) {
    this.tray.subscribe(() => this.changed());
    // Entries follow the newest record of their item in the list.
    search.subscribe(() => this.tray.replaceItems(search.visible, (a, b) => !itemsEqual(a, b)));
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    for (const listener of this.listeners) listener();
  }

  // Transform panel.
  openTransform(item: HistoryItem): void {
    if (item.itemKind !== "text" && item.itemKind !== "rich_text") return;
    if (!confirmPrivacyRiskAction(item, "reveal", (m) => this.host.confirm(m))) return;
    this.host.beforeTransformOpen();
    this.transformMessage = null;
    this.transformBusy = false;
    this.transformSource = { itemId: item.id, content: item.content ?? "", isRichText: item.itemKind === "rich_text" };
    this.changed();
  }

  closeTransform(): void {
    if (!this.transformSource && !this.transformMessage && !this.transformBusy) return;
    this.transformSource = null;
    this.transformMessage = null;
    this.transformBusy = false;
    this.changed();
  }

  private async busy<T>(body: () => Promise<T>): Promise<T | undefined> {
    if (this.transformBusy) return undefined;
    this.transformBusy = true;
    this.changed();
    try {
      return await body();
    } finally {
      this.transformBusy = false;
      this.changed();
    }
  }

  copyTransformed(text: string): Promise<void> {
    return this.busy(async () => {
      this.transformMessage = null;
      try {
        await this.commands.copyPlainTextContent(text);
        this.transformMessage = { text: "変換結果をコピーしました", tone: "success" };
      } catch (error) {
        this.transformMessage = { text: textOf(error, "変換結果をコピーできませんでした"), tone: "error" };
      }
    }).then(() => undefined);
  }

  pasteTransformed(text: string): Promise<void> {
    if (this.transformBusy) return Promise.resolve();
    this.transformBusy = true;
    this.transformMessage = null;
    this.actions.clearMessages();
    this.transformSource = null;
    this.changed();
    this.host.surfaceHideReset("paste-transform-start");
    this.host.hideImagePreview();
    return this.commands
      .pastePlainTextContent(text)
      .then(() => this.actions.setStatus({ text: "変換結果を貼り付けました", tone: "success" }))
      .catch((error) => {
        const message = textOf(error, "変換結果を貼り付けできませんでした");
        this.actions.setStatus(
          message === PASTE_FALLBACK_TEXT
            ? { text: message, tone: "success", deferClearUntilNextShortcutOpen: true }
            : { text: message, tone: "error" },
        );
      })
      .finally(() => {
        this.transformBusy = false;
        this.changed();
      });
  }

  saveTransformed(text: string): Promise<void> {
    return this.busy(async () => {
      this.transformMessage = null;
      try {
        const result = await this.commands.savePlainTextContent(text);
        this.search.refreshNow();
        this.host.reloadPinSuggestions();
        this.transformMessage = result?.saved
          ? { text: "変換結果を新しい履歴として保存しました", tone: "success" }
          : { text: "保存対象外のため履歴へ追加されませんでした", tone: "error" };
      } catch (error) {
        this.transformMessage = { text: textOf(error, "変換結果を履歴に保存できませんでした"), tone: "error" };
      }
    }).then(() => undefined);
  }

  // Tray.
  addToTray(item: HistoryItem): void {
    if (!confirmPrivacyRiskAction(item, "copy", (m) => this.host.confirm(m))) return;
    this.host.hideImagePreview();
    this.tray.add(item);
    this.actions.setStatus({ text: "トレイに追加しました", tone: "success" });
  }

  clearTray(): void {
    this.tray.clear();
    this.actions.setStatus({ text: "トレイをクリアしました", tone: "success" });
  }

  async pasteNext(): Promise<void> {
    const first = this.tray.entries[0];
    if (!first) return;
    if (await this.actions.paste(first.item)) this.tray.remove(first.queueId);
  }

  async copyAll(separator: string): Promise<void> {
    if (this.actions.isRunning()) return;
    const entries = this.tray.entries;
    const texts = entries.filter(isTextEntry);
    if (texts.length === 0) {
      this.actions.setStatus({ text: "まとめてコピーできるテキストがありません", tone: "error" });
      return;
    }
    const sensitive = texts.find((e) => e.item.privacyRiskReason);
    if (sensitive && !confirmPrivacyRiskAction(sensitive.item, "paste", (m) => this.host.confirm(m))) return;
    const individual = entries.length - texts.length;
    this.actions.busyId = -1;
    this.actions.clearMessages();
    this.host.hideImagePreview();
    try {
      await this.commands.copyPlainTextContent(joinedText(entries, separator));
      this.actions.setStatus({ text: copyAllStatus(texts.length, individual), tone: "success" });
    } catch (error) {
      this.actions.setActionError(textOf(error, "トレイをコピーできませんでした"));
    } finally {
      this.actions.busyId = null;
      this.changed();
      this.actions.setActionError(this.actions.actionError);
    }
  }
}
