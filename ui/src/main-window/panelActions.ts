// The main window's side of the transform panel and the tray: their state
// and the commands they run. The panels themselves only show it.
import { confirmPrivacyRiskAction } from "../history/itemContent";
import type { HistoryItem } from "../history/types";
import type { TransformSource } from "../panels/PasteTransformPanel";
import { copyAllStatus, isTextEntry, joinedText, PasteQueue } from "../panels/pasteQueue";
import { itemsEqual } from "../history/historyFilter";
import type { HistorySearch } from "./historySearch";
import type { ItemActions } from "./itemActions";
import { type TextCommands, TextResultFlow } from "./textResultFlow";
import { ChangeSignal } from "../app/changeSignal";

export type { TextCommands } from "./textResultFlow";

export interface PanelHost {
  confirm(message: string): boolean;
  surfaceHideReset(reason: string): void;
  // Hides the hover image popup; with a reason, a panel or dialog is
  // opening: the hover preview and the text preview are dismissed with it.
  hideImagePreview(reason?: string): void;
  reloadPinSuggestions(): void;
  // Opening the transform panel closes the collection panel and the text preview.
  beforeTransformOpen(): void;
}

const textOf = (error: unknown, fallback: string) => (typeof error === "string" && error.length > 0 ? error : fallback);

export class PanelActions extends ChangeSignal {
  readonly transform: TextResultFlow<TransformSource>;
  readonly tray = new PasteQueue();

  constructor(
    commands: TextCommands,
    private readonly host: PanelHost,
    private readonly actions: ItemActions,
    search: HistorySearch,
  ) {
    super();
    this.transform = new TextResultFlow<TransformSource>(
      {
        copied: "変換結果をコピーしました",
        copyFailed: "変換結果をコピーできませんでした",
        pasted: "変換結果を貼り付けました",
        pasteFailed: "変換結果を貼り付けできませんでした",
        saved: "変換結果を新しい履歴として保存しました",
        saveFailed: "変換結果を履歴に保存できませんでした",
        pasteReason: "paste-transform-start",
      },
      commands,
      host,
      actions,
      search,
    );
    this.transform.subscribe(() => this.changed());
    this.tray.subscribe(() => this.changed());
    // Entries follow the newest record of their item in the list.
    search.subscribe(() => this.tray.replaceItems(search.visible, (a, b) => !itemsEqual(a, b)));
    this.copyCommand = (content) => commands.copyPlainTextContent(content);
  }

  private readonly copyCommand: (content: string) => Promise<unknown>;

  // Transform panel.
  openTransform(item: HistoryItem): void {
    if (item.itemKind !== "text" && item.itemKind !== "rich_text") return;
    if (!confirmPrivacyRiskAction(item, "reveal", (m) => this.host.confirm(m))) return;
    this.host.beforeTransformOpen();
    this.host.hideImagePreview("paste-transform-open");
    this.transform.open({ itemId: item.id, content: item.content ?? "", isRichText: item.itemKind === "rich_text" });
  }

  closeTransform(): void {
    this.transform.close();
  }

  // Tray.
  addToTray(item: HistoryItem): void {
    if (!confirmPrivacyRiskAction(item, "copy", (m) => this.host.confirm(m))) return;
    this.host.hideImagePreview("paste-queue-add");
    this.tray.add(item);
    this.actions.setStatus({ text: "トレイに追加しました", tone: "success" });
  }

  openTray(): void {
    if (this.tray.entries.length === 0) return;
    this.host.hideImagePreview("tray-open");
    this.tray.open();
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
      await this.copyCommand(joinedText(entries, separator));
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
