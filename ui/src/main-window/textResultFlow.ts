// A text the user made in a panel (a transform's result, an edited text)
// copied, pasted into the window in front, or kept as a new history item.
// The transform panel and the edit dialog share it with their own texts.
import type { PanelMessage } from "../panels/PasteTransformPanel";
import type { HistorySearch } from "./historySearch";
import { PASTE_FALLBACK_TEXT, type ItemActions } from "./itemActions";
import { ChangeSignal } from "../app/changeSignal";

export interface TextCommands {
  copyPlainTextContent(content: string): Promise<unknown>;
  pastePlainTextContent(content: string): Promise<unknown>;
  savePlainTextContent(content: string): Promise<{ saved: boolean }>;
}

export interface TextResultTexts {
  copied: string;
  copyFailed: string;
  pasted: string;
  pasteFailed: string;
  saved: string;
  saveFailed: string;
  pasteReason: string;
}

export interface TextResultHost {
  surfaceHideReset(reason: string): void;
  hideImagePreview(): void;
  reloadPinSuggestions(): void;
}

const textOf = (error: unknown, fallback: string) => (typeof error === "string" && error.length > 0 ? error : fallback);

export class TextResultFlow<S> extends ChangeSignal {
  source: S | null = null;
  busy = false;
  message: PanelMessage | null = null;

  constructor(
    private readonly texts: TextResultTexts,
    private readonly commands: TextCommands,
    private readonly host: TextResultHost,
    private readonly actions: ItemActions,
    private readonly search: HistorySearch,
  ) {
    super();
  }

  open(source: S): void {
    this.message = null;
    this.busy = false;
    this.source = source;
    this.changed();
  }

  close(): void {
    if (this.source === null && this.message === null && !this.busy) return;
    this.source = null;
    this.message = null;
    this.busy = false;
    this.changed();
  }

  private async staying(body: () => Promise<PanelMessage>): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.message = null;
    this.changed();
    try {
      this.message = await body();
    } finally {
      this.busy = false;
      this.changed();
    }
  }

  copy(text: string): Promise<void> {
    return this.staying(() =>
      this.commands.copyPlainTextContent(text).then(
        (): PanelMessage => ({ text: this.texts.copied, tone: "success" }),
        (error): PanelMessage => ({ text: textOf(error, this.texts.copyFailed), tone: "error" }),
      ),
    );
  }

  save(text: string): Promise<void> {
    return this.staying(async (): Promise<PanelMessage> => {
      try {
        const result = await this.commands.savePlainTextContent(text);
        this.search.refreshNow();
        this.host.reloadPinSuggestions();
        return result?.saved
          ? { text: this.texts.saved, tone: "success" }
          : { text: "保存対象外のため履歴へ追加されませんでした", tone: "error" };
      } catch (error) {
        return { text: textOf(error, this.texts.saveFailed), tone: "error" };
      }
    });
  }

  // The panel closes first; the outcome goes to the main window's status.
  async paste(text: string): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.message = null;
    this.source = null;
    this.actions.clearMessages();
    this.changed();
    this.host.surfaceHideReset(this.texts.pasteReason);
    this.host.hideImagePreview();
    try {
      await this.commands.pastePlainTextContent(text);
      this.actions.setStatus({ text: this.texts.pasted, tone: "success" });
    } catch (error) {
      const message = textOf(error, this.texts.pasteFailed);
      this.actions.setStatus(
        message === PASTE_FALLBACK_TEXT
          ? { text: message, tone: "success", deferClearUntilNextShortcutOpen: true }
          : { text: message, tone: "error" },
      );
    } finally {
      this.busy = false;
      this.changed();
    }
  }
}
