// The main window's side of the snippet save dialog and the variable
// dialog: the draft, the snippet list it checks triggers against, and the
// commands of saving and of text expansion.
import { confirmPrivacyRiskAction } from "../history/itemContent";
import type { HistoryItem } from "../history/types";
import type { SnippetInput } from "../app/commands";
import {
  draftFromHistoryItem,
  draftFromRescueVersion,
  fillVariables,
  placeholderVariables,
  type RescueVersionSource,
  type Snippet,
  type SnippetDraft,
  sortSnippets,
  snippetVariables,
} from "../panels/snippetDraft";
import type { ItemActions } from "./itemActions";
import { ChangeSignal } from "../app/changeSignal";
import type { LocalAiSnippetDraft, TextExpansionMatch } from "../app/records.generated";
export type { TextExpansionMatch };


export interface SnippetCommands {
  listSnippets(): Promise<Snippet[]>;
  createSnippet(input: SnippetInput): Promise<Snippet>;
  generateLocalAiSnippetDraft(id: number): Promise<LocalAiSnippetDraft>;
  expandTextExpansionSnippet(id: number, content: string, matched: TextExpansionMatch): Promise<Snippet>;
  hideMarloVentFromUi(): Promise<unknown>;
  emitLibraryChanged(reason: string): Promise<unknown>;
}

export interface SnippetHost {
  confirm(message: string): boolean;
  // Hides the hover image popup; with a reason, a panel or dialog is
  // opening: the hover preview and the text preview are dismissed with it.
  hideImagePreview(reason?: string): void;
  localAiEnabled(): boolean;
  // A snippet saved while another view was shown brings the history back.
  showHistory(): void;
  // The variable dialog shows over the history with the search closed and
  // the tray and collection panel shut.
  prepareForVariableDialog(): void;
}

export interface VariableRequest {
  snippet: Snippet;
  action: "textExpansion";
  match: TextExpansionMatch;
}

const textOf = (error: unknown, fallback: string) => (typeof error === "string" && error.length > 0 ? error : fallback);

export class Snippets extends ChangeSignal {
  list: Snippet[] = [];
  draft: SnippetDraft | null = null;
  busy = false;
  aiBusy = false;
  error: string | null = null;
  variableRequest: VariableRequest | null = null;
  variableBusy = false;
  variableError: string | null = null;

  constructor(
    private readonly commands: SnippetCommands,
    private readonly host: SnippetHost,
    private readonly actions: ItemActions,
  ) {
    super();
  }

  private async refreshList(): Promise<void> {
    try {
      this.list = sortSnippets(await this.commands.listSnippets());
    } catch {
      // The list held so far still tells the taken triggers.
    }
  }

  private upsert(snippet: Snippet): void {
    this.list = sortSnippets([...this.list.filter((s) => s.id !== snippet.id), snippet]);
  }

  async openFromHistoryItem(item: HistoryItem): Promise<void> {
    if (item.itemKind !== "text" && item.itemKind !== "rich_text") return;
    if (this.actions.isRunning()) return;
    if (!confirmPrivacyRiskAction(item, "copy", (m) => this.host.confirm(m))) return;
    this.actions.busyId = item.id;
    this.actions.clearMessages();
    try {
      await this.refreshList();
      this.host.hideImagePreview("snippet-save-open");
      this.draft = draftFromHistoryItem(item, this.list);
      this.error = null;
    } catch (error) {
      this.actions.setStatus({ text: textOf(error, "ライブラリに保存できませんでした"), tone: "error" });
    } finally {
      this.actions.busyId = null;
      this.actions.setActionError(this.actions.actionError);
      this.changed();
    }
  }

  async openFromRescue(version: RescueVersionSource): Promise<void> {
    if (this.actions.isRunning()) return;
    await this.refreshList();
    this.host.hideImagePreview("work-snapshot-snippet-save-open");
    this.draft = draftFromRescueVersion(version, this.list);
    this.error = null;
    this.changed();
  }

  edit(draft: SnippetDraft): void {
    this.draft = { ...draft, variables: placeholderVariables(draft.content) };
    this.error = null;
    this.changed();
  }

  cancel(): void {
    if (this.busy || this.aiBusy) return;
    this.draft = null;
    this.error = null;
    this.changed();
  }

  canGenerateWithAi(): boolean {
    return this.host.localAiEnabled() && this.draft?.sourceHistoryItemId !== null && this.draft !== null;
  }

  async save(): Promise<void> {
    const draft = this.draft;
    if (!draft || this.busy) return;
    if (draft.content.trim() === "") {
      this.error = "本文を入力してください";
      this.changed();
      return;
    }
    this.busy = true;
    this.actions.busyId = draft.sourceHistoryItemId;
    this.error = null;
    this.changed();
    try {
      const snippet = await this.commands.createSnippet({
        title: draft.title,
        content: draft.content,
        trigger: draft.trigger ?? "",
        category: draft.category ?? null,
        variables: placeholderVariables(draft.content),
        sourceHistoryItemId: draft.sourceHistoryItemId,
        sourceContentHash: draft.sourceContentHash ?? null,
        aiGenerated: draft.aiGenerated ?? false,
        triggerAutoGenerated: draft.triggerAutoGenerated,
        description: draft.reason ?? null,
      });
      this.upsert(snippet);
      this.draft = null;
      void this.commands.emitLibraryChanged("snippet-created").catch(() => undefined);
      this.host.showHistory();
      this.actions.setStatus({ text: "ライブラリに保存しました", tone: "success" });
    } catch (error) {
      this.error = textOf(error, "ライブラリに保存できませんでした");
    } finally {
      this.busy = false;
      this.actions.busyId = null;
      this.actions.setActionError(this.actions.actionError);
      this.changed();
    }
  }

  async generateWithAi(): Promise<void> {
    const draft = this.draft;
    if (!draft || this.busy || this.aiBusy) return;
    if (draft.sourceHistoryItemId === null) {
      this.error = "入力レスキュー由来のスニペットはAI整形できません";
      this.changed();
      return;
    }
    const source = draft.sourceHistoryItemId;
    this.aiBusy = true;
    this.actions.busyId = source;
    this.error = null;
    this.actions.clearMessages();
    this.changed();
    try {
      const answer = await this.commands.generateLocalAiSnippetDraft(source);
      if (!answer.shouldCreate) {
        this.error = answer.reason ? `AIはスニペット化しない判断です: ${answer.reason}` : "AIはこの履歴をスニペット化しない判断です";
      } else if (this.draft && this.draft.sourceHistoryItemId === source) {
        const content = answer.content ?? this.draft.content;
        this.draft = {
          ...this.draft,
          sourceContentHash: answer.sourceContentHash ?? this.draft.sourceContentHash,
          title: answer.title ?? this.draft.title,
          trigger: answer.trigger ?? "",
          triggerAutoGenerated: answer.triggerAutoGenerated ?? false,
          content,
          category: answer.category ?? null,
          aiGenerated: answer.aiGenerated ?? true,
          reason: answer.reason ?? null,
          modelVersion: answer.modelVersion ?? null,
          externalSending: answer.externalSending ?? false,
          variables: placeholderVariables(content),
        };
      }
    } catch (error) {
      this.error = textOf(error, "AIスニペット候補を生成できませんでした");
    } finally {
      this.aiBusy = false;
      this.actions.busyId = null;
      this.actions.setActionError(this.actions.actionError);
      this.changed();
    }
  }

  // Text expansion asks for the values of a snippet's variables.
  async onVariableRequest(match: TextExpansionMatch | null): Promise<void> {
    if (this.variableBusy || !match) return;
    const id = Number(match.snippetId);
    if (!Number.isFinite(id) || id <= 0) return;
    const find = () => this.list.find((s) => s.id === id);
    let snippet = find();
    if (!snippet || snippetVariables(snippet).length === 0) {
      await this.refreshList();
      snippet = find();
    }
    if (!snippet || snippetVariables(snippet).length === 0) {
      this.actions.setStatus({ text: "変数付きスニペットを読み込めませんでした。呼び出し文字は残っています。", tone: "error" });
      return;
    }
    this.host.prepareForVariableDialog();
    this.draft = null;
    this.error = null;
    this.actions.clearMessages();
    this.variableError = null;
    this.variableRequest = { snippet, action: "textExpansion", match };
    this.changed();
  }

  async confirmVariables(values: Readonly<Record<string, string>>): Promise<void> {
    const request = this.variableRequest;
    if (!request || this.variableBusy) return;
    const text = fillVariables(request.snippet.content, values);
    this.variableBusy = true;
    this.actions.busyId = request.snippet.id;
    this.variableError = null;
    this.host.hideImagePreview();
    this.changed();
    try {
      const used = await this.commands.expandTextExpansionSnippet(request.snippet.id, text, request.match);
      this.upsert(used);
      void this.commands.emitLibraryChanged("snippet-expanded").catch(() => undefined);
      this.actions.setStatus({ text: "スニペットを展開しました", tone: "success" });
      void this.commands.hideMarloVentFromUi().catch(() => undefined);
      this.variableRequest = null;
    } catch (error) {
      this.variableError = textOf(error, "スニペットを展開できませんでした");
    } finally {
      this.variableBusy = false;
      this.actions.busyId = null;
      this.actions.setActionError(this.actions.actionError);
      this.changed();
    }
  }

  cancelVariables(): void {
    if (this.variableBusy || !this.variableRequest) return;
    this.variableRequest = null;
    this.variableError = null;
    this.changed();
  }

  // The target went away while the dialog waited: nothing is typed.
  onWindowBlur(): void {
    if (!this.variableRequest || this.variableBusy) return;
    this.variableRequest = null;
    this.variableError = null;
    this.actions.setStatus({ text: "入力先が変わったため展開をキャンセルしました。呼び出し文字は残っています。", tone: "success" });
    this.changed();
  }

  clearErrors(): void {
    if (this.error === null && this.variableError === null) return;
    this.error = null;
    this.variableError = null;
    this.changed();
  }
}
