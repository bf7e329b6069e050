// The library's "画像" section: images of the history and of the boards with
// their search information, the filters over them, and their actions.
import { type ReactNode, useMemo } from "react";
import { toAssetUrl } from "../history/itemContent";
import { useI18n } from "../i18n/I18nProvider";
import { appSuggestions, imageKey, imagePreviewLine, sizeAndApp, statusLabel } from "./libraryImages";
import type { LibraryWindowModel } from "./libraryWindowModel";

interface Props {
  model: LibraryWindowModel;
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

// Renders the model's image section; the window that holds the model
// follows its changes.
export function LibraryImageSection(props: Props) {
  const { t } = useI18n();
  const { model } = props;
  const section = model.imageSection;
  const { list: images, busyKey, draft } = section;
  const settings = model.imageSettings;
  const selected = section.selected;
  const apps = useMemo(() => appSuggestions(images), [images]);

  const choice = (label: string, value: string, options: string[][], set: (v: string) => void) => (
    <label>
      <span>{label}</span>
      <select value={value} onChange={(e) => set(e.target.value)}>
        {options.map(([v, key]) => <option key={v} value={v}>{t(key)}</option>)}
      </select>
    </label>
  );
  const f = model.filters;
  const busy = selected !== null && busyKey === imageKey(selected);
  const tags = selected ? [...(selected.manualTags ?? []), ...(selected.aiTags ?? [])] : [];

  return (
    <>
      <section className="library-list-pane" aria-label="画像検索結果">
        <div className="library-image-controls">
          {choice(t("library.image.sourceFilter"), f.source, SOURCE, (v) => model.setFilters({ ...f, source: v }))}
          {choice(t("search.filters.date"), f.dateRange, RANGE, (v) => model.setFilters({ ...f, dateRange: v }))}
          {choice(t("library.image.detailFilter"), f.detailFilter, DETAIL, (v) => model.setFilters({ ...f, detailFilter: v }))}
          <label>
            <span>{t("library.image.appFilter")}</span>
            <input list="library-image-apps" placeholder="アプリ" value={f.app} onChange={(e) => model.setFilters({ ...f, app: e.target.value })} />
            <datalist id="library-image-apps">{apps.map((a) => <option key={a} value={a} />)}</datalist>
          </label>
          {!settings.imageTextSearchEnabled && <p className="library-image-controls-note">{t("library.image.ocrDisabled")}</p>}
        </div>
        {model.loading ? (
          <div className="library-empty-state" role="status">読み込み中</div>
        ) : model.loadFailed ? (
          <div className="library-empty-state">
            <span>{t("library.messages.loadFailed")}</span>
            <button type="button" onClick={() => void model.load({ indicator: true })}>再試行</button>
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
                <button key={key} type="button" className={`library-image-card${isSelected ? " is-selected" : ""}`} aria-pressed={isSelected} onClick={() => section.select(key)}>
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
              <button type="button" disabled={busy} onClick={() => void section.copy(selected)}>コピー</button>
              <button type="button" disabled={busy} onClick={() => void section.paste(selected)}>貼り付け</button>
              {selected.sourceType === "history" && (
                <button type="button" disabled={busy} onClick={() => void section.saveToLibrary(selected)}>{t("actions.saveToLibrary")}</button>
              )}
              <button type="button" disabled={busy || !settings.ocrSearchEnabled} onClick={() => void section.runOcr(selected)}>{t("library.actions.ocr")}</button>
              <button type="button" disabled={busy || !settings.aiDescriptionManualOnly} onClick={() => void section.aiDraft(selected)}>{t("library.actions.aiDraft")}</button>
            </div>
            {draft && (
              <form className="library-edit-form library-image-metadata-form" onSubmit={(e) => {
                e.preventDefault();
                void section.saveMetadata(selected);
              }}>
                <h2>{t("library.actions.saveSearchInfo")}</h2>
                <label>{t("library.image.manualTitle")}<input maxLength={120} value={draft.manualTitle} onChange={(e) => section.editDraft({ manualTitle: e.target.value })} /></label>
                <label>{t("library.image.manualNote")}<textarea rows={3} maxLength={1000} value={draft.manualNote} onChange={(e) => section.editDraft({ manualNote: e.target.value })} /></label>
                <label>{t("library.image.manualTags")}<input maxLength={260} placeholder="tag, project" value={draft.manualTags} onChange={(e) => section.editDraft({ manualTags: e.target.value })} /></label>
                <label>{`${t("library.image.manualTitle")} AI`}<input maxLength={120} value={draft.aiTitle} onChange={(e) => section.editDraft({ aiTitle: e.target.value })} /></label>
                <label>AI<textarea rows={3} maxLength={1000} value={draft.aiSummary} onChange={(e) => section.editDraft({ aiSummary: e.target.value })} /></label>
                <label>{`${t("library.image.manualTags")} AI`}<input maxLength={260} value={draft.aiTags} onChange={(e) => section.editDraft({ aiTags: e.target.value })} /></label>
                {!blank(selected.ocrText) && <label>OCRテキスト<textarea rows={4} readOnly value={selected.ocrText ?? ""} /></label>}
                {!blank(selected.error) && <p className="library-inline-error">{selected.error}</p>}
                <div className="library-edit-actions">
                  <button type="button" className="library-danger-button" disabled={busy} onClick={() => void section.deleteMetadata(selected)}>{t("library.actions.deleteSearchInfo")}</button>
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
