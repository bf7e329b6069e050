// The library: snippets, saved collection items, suggestions and images in
// one window, with a small tray of its own. It renders LibraryWindowModel,
// forwards what the user does to it, and hands it the host's events; the
// image section is LibraryImageSection.
import { type FormEvent, useEffect, useRef, useState } from "react";
import { listen, listenOnCurrentWindow, type Unlisten } from "../app/events";
import { browserTimers } from "../app/timers";
import { useStore } from "../app/useStore";
import { currentWindow, type HostWindow } from "../app/window";
import { toAssetUrl } from "../history/itemContent";
import { useI18n } from "../i18n/I18nProvider";
import { LibraryImageSection } from "./LibraryImageSection";
import { type CollectionBoard, collectionKindLabel, type LibraryEntry, type Section, SECTIONS, sectionCount } from "./libraryModel";
import { LIBRARY_CHANGED, LIBRARY_OPEN_IMAGES, restoreLibraryGeometry, saveLibraryGeometry } from "./libraryWindow";
import { LibraryWindowModel } from "./libraryWindowModel";

const GEOMETRY_SAVE_MS = 1000;

function submitWith(event: FormEvent, submit: () => Promise<void>): void {
  event.preventDefault();
  void submit();
}

const SECTION_KEYS: Record<Section, string> = {
  all: "library.sections.all", snippets: "library.sections.snippets", saved: "library.sections.saved",
  images: "library.sections.images", files: "library.sections.files", suggestions: "library.sections.suggestions",
  recent: "library.sections.recent",
};

// The host's side of the window: library changes from other windows, image
// searches asked for by the main window, focus, and the window's place,
// restored at opening and kept every second and at closing.
function connectToHost(model: LibraryWindowModel): () => void {
  let live = true;
  const unlistens: Unlisten[] = [];
  const keep = (p: Promise<Unlisten>) => p.then((u) => (live ? unlistens.push(u) : u())).catch(() => undefined);
  keep(listen(LIBRARY_CHANGED, () => model.libraryChanged()));
  keep(listenOnCurrentWindow<{ query?: unknown }>(LIBRARY_OPEN_IMAGES, (e) => model.openImages(e.payload?.query)));
  let geometryTimer: number | null = null;
  let host: HostWindow | null = null;
  const saveGeometry = async () => {
    if (host) await saveLibraryGeometry(host, window.localStorage);
  };
  currentWindow()
    .then(async (w) => {
      if (!live) return;
      host = w;
      keep(w.onFocusChanged((focused) => model.focusChanged(focused)));
      await restoreLibraryGeometry(w, window.localStorage);
      if (live) geometryTimer = window.setInterval(() => void saveGeometry(), GEOMETRY_SAVE_MS);
    })
    .catch(() => undefined);
  return () => {
    live = false;
    for (const u of unlistens) u();
    if (geometryTimer !== null) window.clearInterval(geometryTimer);
    void saveGeometry();
  };
}

export function LibraryWindow() {
  const { t } = useI18n();
  const translate = useRef(t);
  translate.current = t;
  const [model] = useState(() => {
    const start = new URLSearchParams(window.location.search);
    return new LibraryWindowModel(
      { t: (key, params) => translate.current(key, params), confirm: (message) => window.confirm(message) },
      browserTimers,
      { section: start.get("section"), q: start.get("q") },
    );
  });
  useStore(model);
  useEffect(() => {
    model.open();
    const disconnect = connectToHost(model);
    return () => {
      disconnect();
      model.close();
    };
  }, [model]);

  const { section, search, entries, shown, boards, tray, busy, message, loading, loadFailed, editing, writingNew } = model;
  const selected = model.selected;
  const snippetDraft = model.snippetDraft;
  const collectionDraft = model.collectionDraft;
  const isImages = section === "images";

  const trayView = tray.length > 0 && (
    <section className="library-tray" aria-label={t("app.header.tray", { count: tray.length })}>
      <div className="library-tray-header">
        <strong>{t("app.header.tray", { count: tray.length })}</strong>
        <button type="button" onClick={() => model.clearTray()}>リセット</button>
      </div>
      <ol className="library-tray-list">
        {tray.map((x, i) => (
          <li key={x.id} className="library-tray-row">
            <span>{i + 1}</span>
            <span className="library-tray-title">{x.entry.title}</span>
            <button type="button" onClick={() => model.removeFromTray(x.id)}>削除</button>
          </li>
        ))}
      </ol>
      <div className="library-tray-actions">
        <button type="button" disabled={busy !== null} onClick={() => void model.pasteNext()}>{t("library.actions.pasteNext")}</button>
        <button type="button" disabled={busy !== null} onClick={() => void model.copyAll()}>{t("library.actions.copyAll")}</button>
      </div>
    </section>
  );
  const messageView = message && (
    <div className={`library-message library-message-${message.tone}`} role="status" aria-live="polite">{message.text}</div>
  );

  return (
    <div className="library-window-shell">
      <header className="library-window-header">
        <div>
          <h1>{t("library.title")}</h1>
          <p>{t("library.description")}</p>
        </div>
        <div className="library-window-actions">
          <input
            type="search"
            aria-label="ライブラリ検索"
            placeholder={isImages ? "画像内テキストやメモを検索" : "検索"}
            value={search}
            onChange={(e) => model.setSearch(e.target.value)}
          />
          <button type="button" onClick={() => model.newSnippet()}>+ スニペット</button>
        </div>
      </header>
      <div className="library-window-layout">
        <nav className="library-sidebar" aria-label="ライブラリ">
          {SECTIONS.map((s) => (
            <button key={s} type="button" className={s === section ? "is-active" : undefined} aria-pressed={s === section} onClick={() => model.chooseSection(s)}>
              <span>{t(SECTION_KEYS[s])}</span>
              <small>{sectionCount(entries, s, model.imageSection.list.length, search)}</small>
            </button>
          ))}
        </nav>
        {isImages ? (
          <LibraryImageSection
            model={model}
            tray={trayView}
            message={messageView}
          />
        ) : (
          <>
            <section className="library-list-pane" aria-label="保存済みアイテム">
              {loading ? (
                <div className="library-empty-state" role="status">読み込み中</div>
              ) : loadFailed ? (
                <div className="library-empty-state">
                  <span>{t("library.messages.loadFailed")}</span>
                  <button type="button" onClick={() => void model.load({ indicator: true })}>再試行</button>
                </div>
              ) : shown.length === 0 && !writingNew ? (
                <div className="library-empty-state">
                  <span>該当するアイテムはありません</span>
                  {(section === "snippets" || section === "saved") && <button type="button" onClick={() => model.newSnippet()}>+ スニペット</button>}
                </div>
              ) : (
                <>
                  {writingNew && (
                    <button type="button" className="library-list-card is-selected" aria-pressed="true">
                      <span className="library-list-card-title">新しいスニペット</span>
                      <span className="library-list-card-meta">編集中</span>
                    </button>
                  )}
                  {shown.map((e) => (
                    <button
                      key={e.id}
                      type="button"
                      className={`library-list-card${selected?.id === e.id ? " is-selected" : ""}`}
                      aria-pressed={selected?.id === e.id}
                      onClick={() => model.select(e.id)}
                    >
                      <span className="library-list-card-title">{e.title}</span>
                      <span className="library-list-card-preview">{e.preview}</span>
                      <span className="library-list-card-meta"><span>{e.badge}</span>{e.meta && <span>{e.meta}</span>}</span>
                    </button>
                  ))}
                </>
              )}
            </section>
            <section className="library-detail-pane" aria-label="プレビュー">
              {writingNew || (editing && selected?.kind === "snippet" && editing === selected.id) ? (
                <form className="library-edit-form" onSubmit={(event) => submitWith(event, () => model.submitSnippet())}>
                  <h2>{writingNew ? "新しいスニペット" : "スニペットを編集"}</h2>
                  <label>名前<input maxLength={80} value={snippetDraft.title} onChange={(e) => model.editSnippet({ title: e.target.value })} /></label>
                  <div className="library-edit-row">
                    <label>trigger<input maxLength={64} placeholder=";mail" value={snippetDraft.trigger} onChange={(e) => model.editSnippet({ trigger: e.target.value })} /></label>
                    <label>種類<input maxLength={64} placeholder="メール / 返信" value={snippetDraft.category} onChange={(e) => model.editSnippet({ category: e.target.value })} /></label>
                  </div>
                  <label>本文<textarea rows={10} maxLength={50000} value={snippetDraft.content} onChange={(e) => model.editSnippet({ content: e.target.value })} /></label>
                  <label className="library-check-row"><input type="checkbox" checked={snippetDraft.enabled} onChange={(e) => model.editSnippet({ enabled: e.target.checked })} />有効</label>
                  <div className="library-edit-actions">
                    <button type="button" disabled={busy !== null} onClick={() => model.cancelEdit()}>キャンセル</button>
                    <button type="submit" disabled={busy !== null}>保存</button>
                  </div>
                </form>
              ) : editing && selected?.kind === "collection" && editing === selected.id ? (
                <form className="library-edit-form" onSubmit={(event) => submitWith(event, () => model.submitCollection())}>
                  <h2>保存済みアイテムを編集</h2>
                  <label>保存先
                    <select value={collectionDraft.boardId ?? ""} onChange={(e) => model.editCollection({ boardId: e.target.value === "" ? null : Number(e.target.value) })}>
                      {boards.map((b) => <option key={b.id} value={b.id}>{b.name}</option>)}
                    </select>
                  </label>
                  <label>名前<input maxLength={120} value={collectionDraft.title} onChange={(e) => model.editCollection({ title: e.target.value })} /></label>
                  <label>メモ<textarea rows={4} maxLength={1000} value={collectionDraft.note} onChange={(e) => model.editCollection({ note: e.target.value })} /></label>
                  <label>タグ<input maxLength={260} placeholder="tag, project" value={collectionDraft.tags} onChange={(e) => model.editCollection({ tags: e.target.value })} /></label>
                  <div className="library-edit-actions">
                    <button type="button" disabled={busy !== null} onClick={() => model.cancelEdit()}>キャンセル</button>
                    <button type="submit" disabled={busy !== null || collectionDraft.boardId === null}>保存</button>
                  </div>
                </form>
              ) : !selected ? (
                <div className="library-empty-state">アイテムを選択してください</div>
              ) : (
                <EntryPreview
                  entry={selected}
                  boards={boards}
                  busy={busy === selected.id}
                  onCopy={() => void model.copyEntry(selected)}
                  onPaste={() => void model.pasteEntry(selected)}
                  onTray={() => model.addToTray(selected)}
                  onEdit={() => model.startEdit(selected)}
                  onSave={() => void model.saveSuggestion(selected)}
                  onDelete={() => void model.deleteEntry(selected)}
                  hideLabel={t("actions.hide")}
                  trayLabel={t("actions.addToTray")}
                />
              )}
              {trayView}
              {messageView}
            </section>
          </>
        )}
      </div>
    </div>
  );
}

function EntryPreview(props: {
  entry: LibraryEntry;
  boards: CollectionBoard[];
  busy: boolean;
  onCopy(): void;
  onPaste(): void;
  onTray(): void;
  onEdit(): void;
  onSave(): void;
  onDelete(): void;
  hideLabel: string;
  trayLabel: string;
}) {
  const { entry: e, busy } = props;
  const c = e.collection;
  const image = c?.itemKind === "image" && c.imageFilePath ? toAssetUrl(c.imageFilePath) : null;
  // A wide fact spans the row and wraps: a note is written in sentences.
  const facts: [string, string, "wide"?][] = [];
  if (e.kind === "snippet") {
    const s = e.snippet!;
    facts.push(["種類", e.badge], ["trigger", s.trigger || "なし"], ["カテゴリ", s.category || "なし"], ["使用回数", String(s.useCount ?? 0)]);
  } else if (e.kind === "collection") {
    facts.push(["種類", collectionKindLabel(c!.itemKind)], ["保存先", props.boards.find((b) => b.id === c!.boardId)?.name ?? ""],
      ["メモ", c!.note?.trim() ? c!.note : "なし", "wide"], ["タグ", (c!.tags ?? []).join(", ") || "なし"], ["使用回数", String(c!.useCount ?? 0)]);
  } else {
    const g = e.suggestion!;
    facts.push(["種類", "候補"], ["trigger", g.trigger || "なし"], ["カテゴリ", g.category || "なし"], ["使用回数", String(g.totalUseCount ?? 0)]);
  }
  return (
    <article className="library-entry-preview">
      <div className="library-preview-heading">
        <span className="library-preview-kind">{e.badge}</span>
        <h2>{e.title}</h2>
        {e.meta && <p>{e.meta}</p>}
      </div>
      {image && <img className="library-preview-image" src={image} alt="" />}
      <pre className="library-preview-text">{e.kind === "snippet" ? e.snippet!.content : e.kind === "suggestion" ? e.suggestion!.content : e.preview}</pre>
      <dl className="library-preview-meta">
        {facts.map(([k, v, wide]) => (
          <div key={k} className={wide ? "library-preview-meta-wide" : undefined}><dt>{k}</dt><dd>{v}</dd></div>
        ))}
      </dl>
      <div className="library-preview-actions">
        <button type="button" disabled={busy} onClick={props.onCopy}>コピー</button>
        <button type="button" disabled={busy} onClick={props.onPaste}>貼り付け</button>
        <button type="button" disabled={busy} onClick={props.onTray}>{props.trayLabel}</button>
        {e.kind !== "suggestion" && <button type="button" disabled={busy} onClick={props.onEdit}>編集</button>}
        {e.kind === "suggestion" && <button type="button" disabled={busy} onClick={props.onSave}>保存</button>}
        <button type="button" className="library-danger-button" disabled={busy} onClick={props.onDelete}>
          {e.kind === "suggestion" ? props.hideLabel : "削除"}
        </button>
      </div>
    </article>
  );
}
