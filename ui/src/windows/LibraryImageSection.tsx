// The library's "画像" section: images of the history and of the boards with
// their search information, the filters over them, and their actions.
import { type FormEvent, type ReactNode, useEffect, useMemo, useState } from "react";
import {
  copyClipboardItem, copyCollectionItem, deleteImageSearchMetadata, generateImageSearchAiDraft, pasteClipboardItem,
  pasteCollectionItem, runLibraryImageOcr, saveHistoryItemToCollection, saveImageSearchMetadata,
} from "../app/commands";
import { toAssetUrl } from "../history/itemContent";
import { useI18n } from "../i18n/I18nProvider";
import {
  appSuggestions, draftFrom, withoutSearchInfo, type ImageFilters, imageKey, imagePreviewLine, type ImageSearchItem, type ImageSearchSettings,
  type MetadataDraft, metadataRequest, sizeAndApp, statusLabel,
} from "./libraryImages";
import type { CollectionBoard } from "./libraryModel";
import type { Message } from "./LibraryWindow";

interface Props {
  images: ImageSearchItem[];
  setImages(update: (list: ImageSearchItem[]) => ImageSearchItem[]): void;
  boards: CollectionBoard[];
  settings: ImageSearchSettings;
  filters: ImageFilters;
  setFilters(f: ImageFilters): void;
  loading: boolean;
  loadFailed: boolean;
  onRetry(): void;
  onReload(): Promise<void>;
  setMessage(m: Message | null): void;
  tray: ReactNode;
  message: ReactNode;
}

const SOURCE = [["all", "library.image.source.all"], ["saved", "library.image.source.saved"], ["history", "library.image.source.history"]];
const RANGE = [["all", "library.image.range.all"], ["today", "library.image.range.today"], ["7d", "library.image.range.7d"], ["30d", "library.image.range.30d"]];
const DETAIL = [
  ["all", "library.image.detail.all"], ["ocr_has", "library.image.detail.ocrHas"], ["ocr_missing", "library.image.detail.ocrMissing"],
  ["ocr_failed", "library.image.detail.ocrFailed"], ["manual_note", "library.image.detail.manualNote"], ["tags", "library.image.detail.tags"],
  ["ai", "library.image.detail.ai"], ["unindexed", "library.image.detail.unindexed"],
];

const blank = (v: string | null | undefined) => !v || v.trim() === "";

export function LibraryImageSection(props: Props) {
  const { t } = useI18n();
  const { images, settings } = props;
  const [selectedKey, setSelectedKey] = useState<string | null>(null);
  const [draft, setDraft] = useState<MetadataDraft | null>(null);
  const [busyKey, setBusyKey] = useState<string | null>(null);
  const selected = images.find((i) => imageKey(i) === selectedKey) ?? images[0] ?? null;
  const apps = useMemo(() => appSuggestions(images), [images]);

  // After a deletion the draft is taken again from the reloaded record.
  const [rebuildKey, setRebuildKey] = useState<string | null>(null);

  // A draft belongs to one image; reloads keep it while that image stays.
  useEffect(() => {
    if (!selected) setDraft(null);
    else if (draft?.key !== imageKey(selected) || rebuildKey === imageKey(selected)) setDraft(draftFrom(selected));
    if (rebuildKey !== null) setRebuildKey(null);
  }, [selected, draft?.key, rebuildKey]);

  const replace = (next: ImageSearchItem) => {
    props.setImages((list) => list.map((i) => (imageKey(i) === imageKey(next) ? next : i)));
    setDraft(draftFrom(next));
  };

  const act = async (image: ImageSearchItem, body: () => Promise<void>) => {
    const key = imageKey(image);
    setBusyKey(key);
    props.setMessage(null);
    try {
      await body();
    } finally {
      setBusyKey(null);
    }
  };
  const ok = (text: string) => props.setMessage({ tone: "success", text });
  const bad = (text: string) => props.setMessage({ tone: "error", text });
  const viaCollection = (i: ImageSearchItem) => i.sourceType === "saved" && typeof i.collectionItemId === "number";

  const copy = (i: ImageSearchItem) => act(i, async () => {
    try {
      if (viaCollection(i)) await copyCollectionItem(i.collectionItemId!);
      else await copyClipboardItem(i.itemId);
      ok(t("library.messages.copied"));
      void props.onReload();
    } catch {
      bad(t("library.messages.copyFailed"));
    }
  });
  const paste = (i: ImageSearchItem) => act(i, async () => {
    try {
      if (viaCollection(i)) await pasteCollectionItem(i.collectionItemId!);
      else await pasteClipboardItem(i.itemId);
      ok(t("library.messages.pasted"));
      void props.onReload();
    } catch {
      bad(t("library.messages.pasteFailed"));
    }
  });
  const saveToLibrary = (i: ImageSearchItem) => act(i, async () => {
    const board = props.boards[0];
    if (!board) {
      bad(t("library.messages.deleteFailed"));
      return;
    }
    const title = !blank(i.manualTitle) ? i.manualTitle! : !blank(i.title) ? i.title! : "画像";
    try {
      await saveHistoryItemToCollection(i.itemId, board.id, title, i.manualNote ?? "", i.manualTags ?? []);
      ok(t("library.messages.imageSaved"));
      void props.onReload();
    } catch {
      bad(t("library.messages.deleteFailed"));
    }
  });
  const ocr = (i: ImageSearchItem) => act(i, async () => {
    try {
      const result = await runLibraryImageOcr(i.sourceType, i.itemId);
      if (result?.item) replace(result.item);
      if (result?.errorMessage) bad(result.errorMessage);
      else ok(t("library.messages.ocrSuccess"));
    } catch {
      bad(t("library.messages.ocrFailed"));
    }
  });
  const aiDraft = (i: ImageSearchItem) => act(i, async () => {
    try {
      const d = await generateImageSearchAiDraft(i.sourceType, i.itemId);
      setDraft((old) => ({ ...(old ?? draftFrom(i)), aiTitle: d?.title ?? "", aiSummary: d?.summary ?? "", aiTags: (d?.tags ?? []).join(", ") }));
      ok(d?.externalSending ? t("library.messages.aiDraftReady") : t("library.messages.aiDraftLocal"));
    } catch {
      bad(t("library.messages.aiDraftFailed"));
    }
  });
  const save = (event: FormEvent, i: ImageSearchItem) => {
    event.preventDefault();
    if (!draft) return;
    void act(i, async () => {
      try {
        replace(await saveImageSearchMetadata(metadataRequest(i, draft)));
        ok(t("library.messages.imageMetadataSaved"));
      } catch {
        bad(t("library.messages.deleteFailed"));
      }
    });
  };
  const remove = (i: ImageSearchItem) => {
    if (!window.confirm(t("library.confirm.deleteImageMetadata"))) return;
    void act(i, async () => {
      try {
        await deleteImageSearchMetadata(i.sourceType, i.itemId);
        // The form shows what is stored now; the reload confirms it.
        replace(withoutSearchInfo(i));
        ok(t("library.messages.imageMetadataDeleted"));
        await props.onReload();
        // A saved image keeps its board's tags: the reloaded record says so.
        setRebuildKey(imageKey(i));
      } catch {
        bad(t("library.messages.deleteFailed"));
      }
    });
  };

  const choice = (label: string, value: string, options: string[][], set: (v: string) => void) => (
    <label>
      <span>{label}</span>
      <select value={value} onChange={(e) => set(e.target.value)}>
        {options.map(([v, key]) => <option key={v} value={v}>{t(key)}</option>)}
      </select>
    </label>
  );
  const f = props.filters;
  const busy = selected !== null && busyKey === imageKey(selected);
  const tags = selected ? [...(selected.manualTags ?? []), ...(selected.aiTags ?? [])] : [];

  return (
    <>
      <section className="library-list-pane" aria-label="画像検索結果">
        <div className="library-image-controls">
          {choice(t("library.image.sourceFilter"), f.source, SOURCE, (v) => props.setFilters({ ...f, source: v }))}
          {choice(t("search.filters.date"), f.dateRange, RANGE, (v) => props.setFilters({ ...f, dateRange: v }))}
          {choice(t("library.image.detailFilter"), f.detailFilter, DETAIL, (v) => props.setFilters({ ...f, detailFilter: v }))}
          <label>
            <span>{t("library.image.appFilter")}</span>
            <input list="library-image-apps" placeholder="アプリ" value={f.app} onChange={(e) => props.setFilters({ ...f, app: e.target.value })} />
            <datalist id="library-image-apps">{apps.map((a) => <option key={a} value={a} />)}</datalist>
          </label>
          {!settings.imageTextSearchEnabled && <p className="library-image-controls-note">{t("library.image.ocrDisabled")}</p>}
        </div>
        {props.loading ? (
          <div className="library-empty-state" role="status">読み込み中</div>
        ) : props.loadFailed ? (
          <div className="library-empty-state">
            <span>{t("library.messages.loadFailed")}</span>
            <button type="button" onClick={props.onRetry}>再試行</button>
          </div>
        ) : images.length === 0 ? (
          <div className="library-empty-state">{t("library.empty.images")}</div>
        ) : (
          <div className="library-image-grid">
            {images.map((i) => {
              const key = imageKey(i);
              const thumb = toAssetUrl(i.imageThumbnailFilePath || i.imageFilePath);
              const isSelected = selected !== null && imageKey(selected) === key;
              return (
                <button key={key} type="button" className={`library-image-card${isSelected ? " is-selected" : ""}`} aria-pressed={isSelected} onClick={() => setSelectedKey(key)}>
                  <span className="library-image-thumb">{thumb ? <img src={thumb} alt="" /> : "画像"}</span>
                  <span className="library-list-card-title">{i.title || "画像"}</span>
                  <span className="library-list-card-preview">{imagePreviewLine(i)}</span>
                  <span className="library-list-card-meta">
                    <span>{i.sourceType === "saved" ? t("common.saved") : t("common.history")}</span>
                    <span>{statusLabel(i.status)}</span>
                    {busyKey === key && <span>読み込み中</span>}
                  </span>
                </button>
              );
            })}
          </div>
        )}
      </section>
      <section className="library-detail-pane" aria-label="画像詳細">
        {!selected ? (
          <div className="library-empty-state">{t("library.empty.selectImage")}</div>
        ) : (
          <div className="library-entry-preview">
            <div className="library-preview-heading">
              <span className="library-preview-kind">{selected.sourceType === "saved" ? "保存済み" : "履歴のみ"}</span>
              <h2>{selected.title || "画像"}</h2>
              <p>{sizeAndApp(selected)}</p>
            </div>
            {selected.imageFilePath && <img className="library-preview-image" src={toAssetUrl(selected.imageFilePath) ?? undefined} alt="" />}
            <dl className="library-preview-meta">
              <div><dt>{t("library.image.detailFilter")}</dt><dd>{statusLabel(selected.status)}</dd></div>
              <div><dt>{t("library.image.appFilter")}</dt><dd>{selected.sourceAppLabel || t("library.image.noApp")}</dd></div>
              <div><dt>{t("search.filters.title")}</dt><dd>{selected.matchReason || "なし"}</dd></div>
              <div><dt>{t("library.image.manualTags")}</dt><dd>{tags.length ? tags.join(", ") : "なし"}</dd></div>
            </dl>
            <div className="library-preview-actions">
              <button type="button" disabled={busy} onClick={() => void copy(selected)}>コピー</button>
              <button type="button" disabled={busy} onClick={() => void paste(selected)}>貼り付け</button>
              {selected.sourceType === "history" && (
                <button type="button" disabled={busy} onClick={() => void saveToLibrary(selected)}>{t("actions.saveToLibrary")}</button>
              )}
              <button type="button" disabled={busy || !settings.ocrSearchEnabled} onClick={() => void ocr(selected)}>{t("library.actions.ocr")}</button>
              <button type="button" disabled={busy || !settings.aiDescriptionManualOnly} onClick={() => void aiDraft(selected)}>{t("library.actions.aiDraft")}</button>
            </div>
            {draft && (
              <form className="library-edit-form library-image-metadata-form" onSubmit={(e) => save(e, selected)}>
                <h2>{t("library.actions.saveSearchInfo")}</h2>
                <label>{t("library.image.manualTitle")}<input maxLength={120} value={draft.manualTitle} onChange={(e) => setDraft({ ...draft, manualTitle: e.target.value })} /></label>
                <label>{t("library.image.manualNote")}<textarea rows={3} maxLength={1000} value={draft.manualNote} onChange={(e) => setDraft({ ...draft, manualNote: e.target.value })} /></label>
                <label>{t("library.image.manualTags")}<input maxLength={260} placeholder="tag, project" value={draft.manualTags} onChange={(e) => setDraft({ ...draft, manualTags: e.target.value })} /></label>
                <label>{`${t("library.image.manualTitle")} AI`}<input maxLength={120} value={draft.aiTitle} onChange={(e) => setDraft({ ...draft, aiTitle: e.target.value })} /></label>
                <label>AI<textarea rows={3} maxLength={1000} value={draft.aiSummary} onChange={(e) => setDraft({ ...draft, aiSummary: e.target.value })} /></label>
                <label>{`${t("library.image.manualTags")} AI`}<input maxLength={260} value={draft.aiTags} onChange={(e) => setDraft({ ...draft, aiTags: e.target.value })} /></label>
                {!blank(selected.ocrText) && <label>OCRテキスト<textarea rows={4} readOnly value={selected.ocrText ?? ""} /></label>}
                {!blank(selected.error) && <p className="library-inline-error">{selected.error}</p>}
                <div className="library-edit-actions">
                  <button type="button" className="library-danger-button" disabled={busy} onClick={() => remove(selected)}>{t("library.actions.deleteSearchInfo")}</button>
                  <button type="submit" disabled={busy}>保存</button>
                </div>
              </form>
            )}
          </div>
        )}
        {props.tray}
        {props.message}
      </section>
    </>
  );
}
