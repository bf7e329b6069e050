// The library's image section as state: the images the last load found,
// the one selected, the search information being written for it, and the
// actions on it (copy, paste, save to a board, OCR, an AI draft, saving and
// deleting search information). The window's model owns it: loading, the
// boards and the message line stay there.
import {
  copyClipboardItem, copyCollectionItem, deleteImageSearchMetadata, generateImageSearchAiDraft, pasteClipboardItem,
  pasteCollectionItem, runLibraryImageOcr, saveHistoryItemToCollection, saveImageSearchMetadata,
} from "../app/commands";
import { draftFrom, imageKey, type ImageSearchItem, type MetadataDraft, metadataRequest, withoutSearchInfo } from "./libraryImages";
import type { CollectionBoard } from "./libraryModel";

export interface Message { tone: "success" | "error"; text: string }

// What the section asks of the window around it.
export interface ImageSectionHost {
  boards(): CollectionBoard[];
  setMessage(message: Message | null): void;
  t(key: string): string;
  confirm(question: string): boolean;
  reload(): Promise<void>;
  changed(): void;
}

const blank = (v: string | null | undefined) => !v || v.trim() === "";
const viaCollection = (i: ImageSearchItem) => i.sourceType === "saved" && typeof i.collectionItemId === "number";

export class LibraryImageSectionModel {
  list: ImageSearchItem[] = [];
  selectedKey: string | null = null;
  draft: MetadataDraft | null = null;
  busyKey: string | null = null;

  constructor(private readonly host: ImageSectionHost) {}

  get selected(): ImageSearchItem | null {
    return this.list.find((i) => imageKey(i) === this.selectedKey) ?? this.list[0] ?? null;
  }

  select(key: string): void {
    this.selectedKey = key;
    this.host.changed();
  }

  editDraft(change: Partial<MetadataDraft>): void {
    if (!this.draft) return;
    this.draft = { ...this.draft, ...change };
    this.host.changed();
  }

  // A draft belongs to one image; reloads keep it while that image stays.
  followSelection(): void {
    const image = this.selected;
    if (!image) this.draft = null;
    else if (this.draft?.key !== imageKey(image)) this.draft = draftFrom(image);
  }

  private replace(next: ImageSearchItem): void {
    this.list = this.list.map((i) => (imageKey(i) === imageKey(next) ? next : i));
    this.draft = draftFrom(next);
  }

  private say(tone: Message["tone"], key: string): void {
    this.host.setMessage({ tone, text: this.host.t(key) });
  }

  private async act(image: ImageSearchItem, body: () => Promise<void>): Promise<void> {
    this.busyKey = imageKey(image);
    this.host.setMessage(null);
    this.host.changed();
    try {
      await body();
    } finally {
      this.busyKey = null;
      this.host.changed();
    }
  }

  copy(i: ImageSearchItem): Promise<void> {
    return this.send(i, copyCollectionItem, copyClipboardItem, "library.messages.copied", "library.messages.copyFailed");
  }

  paste(i: ImageSearchItem): Promise<void> {
    return this.send(i, pasteCollectionItem, pasteClipboardItem, "library.messages.pasted", "library.messages.pasteFailed");
  }

  // A saved image goes through its board's item, any other through its
  // history item.
  private send(
    i: ImageSearchItem,
    viaBoard: (id: number) => Promise<unknown>,
    viaHistory: (id: number) => Promise<unknown>,
    done: string,
    failed: string,
  ): Promise<void> {
    return this.act(i, async () => {
      try {
        if (viaCollection(i)) await viaBoard(i.collectionItemId!);
        else await viaHistory(i.itemId);
        this.say("success", done);
        void this.host.reload();
      } catch {
        this.say("error", failed);
      }
    });
  }

  saveToLibrary(i: ImageSearchItem): Promise<void> {
    return this.act(i, async () => {
      const board = this.host.boards()[0];
      if (!board) {
        this.say("error", "library.messages.deleteFailed");
        return;
      }
      const title = !blank(i.manualTitle) ? i.manualTitle! : !blank(i.title) ? i.title! : "画像";
      try {
        await saveHistoryItemToCollection(i.itemId, board.id, title, i.manualNote ?? "", i.manualTags ?? []);
        this.say("success", "library.messages.imageSaved");
        void this.host.reload();
      } catch {
        this.say("error", "library.messages.deleteFailed");
      }
    });
  }

  // The back end answers a failed OCR with the record and its reason.
  runOcr(i: ImageSearchItem): Promise<void> {
    return this.act(i, async () => {
      try {
        const result = await runLibraryImageOcr(i.sourceType, i.itemId);
        if (result?.item) this.replace(result.item);
        if (result?.errorMessage) this.host.setMessage({ tone: "error", text: result.errorMessage });
        else this.say("success", "library.messages.ocrSuccess");
      } catch {
        this.say("error", "library.messages.ocrFailed");
      }
    });
  }

  aiDraft(i: ImageSearchItem): Promise<void> {
    return this.act(i, async () => {
      try {
        const d = await generateImageSearchAiDraft(i.sourceType, i.itemId);
        this.draft = { ...(this.draft ?? draftFrom(i)), aiTitle: d?.title ?? "", aiSummary: d?.summary ?? "", aiTags: (d?.tags ?? []).join(", ") };
        this.say("success", d?.externalSending ? "library.messages.aiDraftReady" : "library.messages.aiDraftLocal");
      } catch {
        this.say("error", "library.messages.aiDraftFailed");
      }
    });
  }

  // A failed save keeps the draft the user wrote.
  saveMetadata(i: ImageSearchItem): Promise<void> {
    const draft = this.draft;
    if (!draft) return Promise.resolve();
    return this.act(i, async () => {
      try {
        this.replace(await saveImageSearchMetadata(metadataRequest(i, draft)));
        this.say("success", "library.messages.imageMetadataSaved");
      } catch {
        this.say("error", "library.messages.deleteFailed");
      }
    });
  }

  deleteMetadata(i: ImageSearchItem): Promise<void> {
    if (!this.host.confirm(this.host.t("library.confirm.deleteImageMetadata"))) return Promise.resolve();
    return this.act(i, async () => {
      try {
        await deleteImageSearchMetadata(i.sourceType, i.itemId);
        // The form shows what is stored now; the reload confirms it.
        this.replace(withoutSearchInfo(i));
        this.say("success", "library.messages.imageMetadataDeleted");
        await this.host.reload();
        // A saved image keeps its board's tags: the reloaded record says so.
        const now = this.selected;
        if (now && imageKey(now) === imageKey(i)) this.draft = draftFrom(now);
      } catch {
        this.say("error", "library.messages.deleteFailed");
      }
    });
  }
}
