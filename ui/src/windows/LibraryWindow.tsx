// The library: snippets, saved collection items, suggestions and images in
// one window, with a small tray of its own. The image section is
// LibraryImageSection; loading, refreshing and the message line are here.
import { type FormEvent, useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  copyCollectionItem, copyPlainTextContent, copySnippet, createSnippet, deleteCollectionItem, deleteSnippet,
  dismissSnippetSuggestion, getImageSearchSettings, listCollectionBoards, listCollectionItems, listLibraryImages,
  listSnippets, listSnippetSuggestions, pasteCollectionItem, pasteSnippet, updateCollectionItemMetadata, updateSnippet,
} from "../app/commands";
import { listen, listenOnCurrentWindow, type Unlisten } from "../app/events";
import { currentWindow, type HostWindow } from "../app/window";
import { toAssetUrl } from "../history/itemContent";
import { useI18n } from "../i18n/I18nProvider";
import { LibraryImageSection } from "./LibraryImageSection";
import {
  DEFAULT_IMAGE_SEARCH_SETTINGS, type ImageFilters, type ImageSearchItem, type ImageSearchSettings,
  INITIAL_IMAGE_FILTERS, libraryImageRequest,
} from "./libraryImages";
import {
  buildEntries, byUsedAt, type CollectionBoard, type CollectionItem, collectionKindLabel,
  type LibraryEntry, type Section, SECTIONS, sectionCount, sectionEntries, type Snippet,
  type SnippetSuggestion, splitTags,
} from "./libraryModel";
import { LIBRARY_CHANGED, LIBRARY_OPEN_IMAGES, restoreLibraryGeometry, saveLibraryGeometry } from "./libraryWindow";

const REFRESH_DEBOUNCE_MS = 160;
const CHANGED_DEBOUNCE_MS = 200;
const FOCUS_STALE_MS = 1000;
const GEOMETRY_SAVE_MS = 1000;

export interface Message { tone: "success" | "error"; text: string }
interface SnippetDraft { title: string; trigger: string; category: string; content: string; enabled: boolean }
interface CollectionDraft { boardId: number | null; title: string; note: string; tags: string }
interface TrayEntry { id: string; entry: LibraryEntry }

const EMPTY_SNIPPET: SnippetDraft = { title: "", trigger: "", category: "", content: "", enabled: true };

const SECTION_KEYS: Record<Section, string> = {
  all: "library.sections.all", snippets: "library.sections.snippets", saved: "library.sections.saved",
  images: "library.sections.images", files: "library.sections.files", suggestions: "library.sections.suggestions",
  recent: "library.sections.recent",
};

function entryText(e: LibraryEntry): string | null {
  if (e.kind === "snippet") return e.snippet!.content;
  if (e.kind === "suggestion") return e.suggestion!.content;
  const c = e.collection!;
  return c.itemKind === "text" || c.itemKind === "rich_text" ? c.content ?? null : null;
}

export function LibraryWindow() {
  const { t } = useI18n();
  const start = useMemo(() => new URLSearchParams(window.location.search), []);
  const [section, setSection] = useState<Section>(start.get("section") === "images" ? "images" : "all");
  const [search, setSearch] = useState(start.get("q") ?? "");
  const [snippets, setSnippets] = useState<Snippet[]>([]);
  const [suggestions, setSuggestions] = useState<SnippetSuggestion[]>([]);
  const [boards, setBoards] = useState<CollectionBoard[]>([]);
  const [items, setItems] = useState<CollectionItem[]>([]);
  const [images, setImages] = useState<ImageSearchItem[]>([]);
  const [imageSettings, setImageSettings] = useState<ImageSearchSettings>(DEFAULT_IMAGE_SEARCH_SETTINGS);
  const [filters, setFilters] = useState<ImageFilters>(INITIAL_IMAGE_FILTERS);
  const [loading, setLoading] = useState(false);
  const [loadFailed, setLoadFailed] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [snippetDraft, setSnippetDraft] = useState<SnippetDraft>(EMPTY_SNIPPET);
  const [collectionDraft, setCollectionDraft] = useState<CollectionDraft>({ boardId: null, title: "", note: "", tags: "" });
  const [beforeNew, setBeforeNew] = useState<{ section: Section; id: string | null } | null>(null);
  const [tray, setTray] = useState<TrayEntry[]>([]);
  const [busy, setBusy] = useState<string | null>(null);
  const lastLoad = useRef(0);
  const state = useRef({ search, filters, imageSettings });
  state.current = { search, filters, imageSettings };

  // A reload that follows an action keeps the action's message: clearing it
  // here would take every success text away the moment it was shown.
  const load = useCallback(async (options: { indicator?: boolean; search?: string; keepMessage?: boolean } = {}) => {
    if (!options.keepMessage) setMessage(null);
    if (options.indicator) setLoading(true);
    let settings = state.current.imageSettings;
    try {
      settings = { ...DEFAULT_IMAGE_SEARCH_SETTINGS, ...(await getImageSearchSettings()) };
    } catch {
      // The settings held so far stay.
    }
    const text = options.search ?? state.current.search;
    try {
      const [s, g, b, c, i] = await Promise.all([
        listSnippets(),
        listSnippetSuggestions(20),
        listCollectionBoards(),
        listCollectionItems(null, text),
        listLibraryImages(libraryImageRequest(state.current.filters, text, settings)),
      ]);
      setSnippets(byUsedAt(s ?? [], (x) => x.lastUsedAt ?? x.updatedAt));
      setSuggestions(g ?? []);
      setBoards([...(b ?? [])].sort((x, y) => x.sortOrder - y.sortOrder));
      setItems(byUsedAt(c ?? [], (x) => x.lastUsedAt ?? x.updatedAt));
      setImages(i ?? []);
      setImageSettings(settings);
      setLoadFailed(false);
      lastLoad.current = Date.now();
    } catch {
      setLoadFailed(true);
      setMessage({ tone: "error", text: t("library.messages.loadFailed") });
    } finally {
      setLoading(false);
    }
  }, [t]);
  const loadRef = useRef(load);
  loadRef.current = load;

  // Refreshes: at start, 160 ms after a change of the search or a filter,
  // 200 ms after the last library change, on focus when stale.
  const firstRun = useRef(true);
  useEffect(() => {
    if (firstRun.current) {
      firstRun.current = false;
      void loadRef.current({ indicator: true });
    }
    const timer = window.setTimeout(() => void loadRef.current(), REFRESH_DEBOUNCE_MS);
    return () => window.clearTimeout(timer);
  }, [search, filters]);

  useEffect(() => {
    let live = true;
    const unlistens: Unlisten[] = [];
    const keep = (p: Promise<Unlisten>) => p.then((u) => (live ? unlistens.push(u) : u())).catch(() => undefined);
    let changedTimer: number | null = null;
    keep(listen(LIBRARY_CHANGED, () => {
      if (changedTimer !== null) window.clearTimeout(changedTimer);
      changedTimer = window.setTimeout(() => void loadRef.current(), CHANGED_DEBOUNCE_MS);
    }));
    keep(listenOnCurrentWindow<{ query?: unknown }>(LIBRARY_OPEN_IMAGES, (e) => {
      const q = typeof e.payload?.query === "string" ? e.payload.query.trim() : "";
      setSection("images");
      setEditing(null);
      setSearch(q);
      void loadRef.current({ search: q });
    }));
    let geometryTimer: number | null = null;
    let host: HostWindow | null = null;
    const saveGeometry = async () => {
      if (host) await saveLibraryGeometry(host, window.localStorage);
    };
    currentWindow()
      .then(async (w) => {
        if (!live) return;
        host = w;
        keep(w.onFocusChanged((focused) => {
          if (focused && Date.now() - lastLoad.current > FOCUS_STALE_MS) void loadRef.current();
        }));
        await restoreLibraryGeometry(w, window.localStorage);
        if (live) geometryTimer = window.setInterval(() => void saveGeometry(), GEOMETRY_SAVE_MS);
      })
      .catch(() => undefined);
    return () => {
      live = false;
      for (const u of unlistens) u();
      if (changedTimer !== null) window.clearTimeout(changedTimer);
      if (geometryTimer !== null) window.clearInterval(geometryTimer);
      void saveGeometry();
    };
  }, []);

  const entries = useMemo(() => buildEntries(snippets, items, suggestions, boards), [snippets, items, suggestions, boards]);
  const shown = useMemo(() => (section === "images" ? [] : sectionEntries(entries, section, search)), [entries, section, search]);
  const writingNew = editing === "new-snippet";
  const selected = writingNew ? null : shown.find((e) => e.id === selectedId) ?? shown[0] ?? null;

  // The selection follows the list: a vanished entry gives way to the first.
  useEffect(() => {
    if (writingNew || section === "images") return;
    if (shown.length === 0) {
      if (selectedId !== null) setSelectedId(null);
      if (editing !== null) setEditing(null);
    } else if (!shown.some((e) => e.id === selectedId)) {
      setSelectedId(shown[0].id);
      if (editing !== null) setEditing(null);
    }
  }, [shown, selectedId, editing, writingNew, section]);

  const run = useCallback(async (id: string, body: () => Promise<void>) => {
    setBusy(id);
    setMessage(null);
    try {
      await body();
    } finally {
      setBusy(null);
    }
  }, []);
  const say = (tone: Message["tone"], text: string) => setMessage({ tone, text });

  const copyEntry = (e: LibraryEntry) => run(e.id, async () => {
    try {
      if (e.kind === "snippet") await copySnippet(e.snippet!.id);
      else if (e.kind === "collection") await copyCollectionItem(e.collection!.id);
      else await copyPlainTextContent(e.suggestion!.content);
      say("success", t("library.messages.copied"));
      void load({ keepMessage: true });
    } catch {
      say("error", t("library.messages.copyFailed"));
    }
  });

  const pasteEntry = async (e: LibraryEntry): Promise<void> => {
    try {
      if (e.kind === "suggestion") {
        await copyPlainTextContent(e.suggestion!.content);
        say("success", t("library.messages.copied"));
      } else {
        if (e.kind === "snippet") await pasteSnippet(e.snippet!.id);
        else await pasteCollectionItem(e.collection!.id);
        say("success", t("library.messages.pasted"));
      }
      void load({ keepMessage: true });
    } catch {
      say("error", t("library.messages.pasteFailed"));
    }
  };

  const deleteEntry = (e: LibraryEntry) => run(e.id, async () => {
    try {
      if (e.kind === "suggestion") {
        await dismissSnippetSuggestion(e.suggestion!.historyItemId);
        setSuggestions((list) => list.filter((g) => g !== e.suggestion));
        say("success", t("actions.hide"));
        return;
      }
      if (e.kind === "snippet") await deleteSnippet(e.snippet!.id);
      else await deleteCollectionItem(e.collection!.id);
      setEditing(null);
      say("success", t("library.messages.deleted"));
      void load({ keepMessage: true });
    } catch {
      say("error", t("library.messages.deleteFailed"));
    }
  });

  const saveSuggestion = (e: LibraryEntry) => run(e.id, async () => {
    const g = e.suggestion!;
    try {
      const made = await createSnippet({
        title: g.title ?? "", content: g.content, trigger: g.trigger ?? null, category: g.category ?? null, enabled: true,
        sourceHistoryItemId: g.historyItemId, sourceContentHash: g.contentHash, triggerAutoGenerated: true,
      });
      setSnippets((list) => byUsedAt([made, ...list], (x) => x.lastUsedAt ?? x.updatedAt));
      setSuggestions((list) => list.filter((x) => x !== g));
      // The new snippet and the trigger it got are what the user sees next.
      setSelectedId(`snippet:${made.id}`);
      say("success", t("library.messages.saved"));
    } catch {
      say("error", t("library.messages.deleteFailed"));
    }
  });

  const addToTray = (e: LibraryEntry) => {
    setTray((list) => [...list, { id: `${e.id}:${Date.now()}:${list.length}`, entry: e }]);
    say("success", t("actions.addToTray"));
  };

  const startEdit = (e: LibraryEntry) => {
    if (e.kind === "snippet") {
      const s = e.snippet!;
      setSnippetDraft({ title: s.title ?? "", trigger: s.trigger ?? "", category: s.category ?? "", content: s.content, enabled: s.enabled !== false });
    } else if (e.kind === "collection") {
      const c = e.collection!;
      setCollectionDraft({ boardId: c.boardId, title: c.title ?? "", note: c.note ?? "", tags: (c.tags ?? []).join(", ") });
    } else return;
    setEditing(e.id);
  };

  const newSnippet = () => {
    setBeforeNew({ section, id: selected?.id ?? null });
    setSection("saved");
    setSnippetDraft(EMPTY_SNIPPET);
    setEditing("new-snippet");
  };
  const cancelEdit = () => {
    if (writingNew && beforeNew) {
      setSection(beforeNew.section);
      setSelectedId(beforeNew.id);
    }
    setEditing(null);
  };

  const submitSnippet = (event: FormEvent) => {
    event.preventDefault();
    const d = snippetDraft;
    const orNull = (v: string) => (v.trim() === "" ? null : v.trim());
    if (d.content.trim() === "") {
      say("error", t("library.messages.deleteFailed"));
      return;
    }
    const input = { title: d.title.trim(), content: d.content, trigger: orNull(d.trigger), category: orNull(d.category), enabled: d.enabled, triggerAutoGenerated: false };
    const target = writingNew ? null : snippets.find((s) => `snippet:${s.id}` === editing) ?? null;
    void run(editing ?? "new-snippet", async () => {
      try {
        if (target) {
          const updated = await updateSnippet(target.id, input);
          setSnippets((list) => list.map((s) => (s.id === target.id ? updated : s)));
        } else {
          const made = await createSnippet(input);
          setSnippets((list) => byUsedAt([made, ...list], (x) => x.lastUsedAt ?? x.updatedAt));
          setSelectedId(`snippet:${made.id}`);
        }
        setEditing(null);
        say("success", t("library.messages.saved"));
      } catch {
        say("error", t("library.messages.deleteFailed"));
      }
    });
  };

  const submitCollection = (event: FormEvent) => {
    event.preventDefault();
    const target = items.find((c) => `collection:${c.id}` === editing);
    const d = collectionDraft;
    if (!target || d.boardId === null) return;
    void run(editing!, async () => {
      try {
        const updated = await updateCollectionItemMetadata(target.id, d.boardId!, d.title, d.note, splitTags(d.tags));
        setItems((list) => byUsedAt(list.map((c) => (c.id === target.id ? updated : c)), (x) => x.lastUsedAt ?? x.updatedAt));
        setEditing(null);
        say("success", t("library.messages.saved"));
      } catch {
        say("error", t("library.messages.deleteFailed"));
      }
    });
  };

  const pasteNext = () => {
    const first = tray[0];
    if (!first) return;
    void run(first.entry.id, async () => {
      try {
        await pasteEntry(first.entry);
      } finally {
        setTray((list) => list.filter((x) => x.id !== first.id));
      }
    });
  };
  const copyAll = () => {
    const texts = tray.map((x) => entryText(x.entry)).filter((x): x is string => typeof x === "string" && x !== "");
    if (texts.length === 0) {
      say("error", t("library.messages.copyFailed"));
      return;
    }
    void run("tray", async () => {
      try {
        await copyPlainTextContent(texts.join("\n\n"));
        say("success", t("library.messages.copied"));
      } catch {
        say("error", t("library.messages.copyFailed"));
      }
    });
  };

  const isImages = section === "images";
  const chooseSection = (next: Section) => {
    setSection(next);
    setEditing(null);
  };

  const trayView = tray.length > 0 && (
    <section className="library-tray" aria-label={t("app.header.tray", { count: tray.length })}>
      <div className="library-tray-header">
        <strong>{t("app.header.tray", { count: tray.length })}</strong>
        <button type="button" onClick={() => setTray([])}>リセット</button>
      </div>
      <ol className="library-tray-list">
        {tray.map((x, i) => (
          <li key={x.id} className="library-tray-row">
            <span>{i + 1}</span>
            <span className="library-tray-title">{x.entry.title}</span>
            <button type="button" onClick={() => setTray((list) => list.filter((y) => y.id !== x.id))}>削除</button>
          </li>
        ))}
      </ol>
      <div className="library-tray-actions">
        <button type="button" disabled={busy !== null} onClick={pasteNext}>{t("library.actions.pasteNext")}</button>
        <button type="button" disabled={busy !== null} onClick={copyAll}>{t("library.actions.copyAll")}</button>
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
            onChange={(e) => setSearch(e.target.value)}
          />
          <button type="button" onClick={newSnippet}>+ スニペット</button>
        </div>
      </header>
      <div className="library-window-layout">
        <nav className="library-sidebar" aria-label="ライブラリ">
          {SECTIONS.map((s) => (
            <button key={s} type="button" className={s === section ? "is-active" : undefined} aria-pressed={s === section} onClick={() => chooseSection(s)}>
              <span>{t(SECTION_KEYS[s])}</span>
              <small>{sectionCount(entries, s, images.length)}</small>
            </button>
          ))}
        </nav>
        {isImages ? (
          <LibraryImageSection
            images={images}
            setImages={setImages}
            boards={boards}
            settings={imageSettings}
            filters={filters}
            setFilters={setFilters}
            loading={loading}
            loadFailed={loadFailed}
            onRetry={() => void load({ indicator: true })}
            onReload={() => load({ keepMessage: true })}
            setMessage={setMessage}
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
                  <button type="button" onClick={() => void load({ indicator: true })}>再試行</button>
                </div>
              ) : shown.length === 0 && !writingNew ? (
                <div className="library-empty-state">
                  <span>該当するアイテムはありません</span>
                  {(section === "snippets" || section === "saved") && <button type="button" onClick={newSnippet}>+ スニペット</button>}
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
                      onClick={() => {
                        setSelectedId(e.id);
                        setEditing(null);
                      }}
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
                <form className="library-edit-form" onSubmit={submitSnippet}>
                  <h2>{writingNew ? "新しいスニペット" : "スニペットを編集"}</h2>
                  <label>名前<input maxLength={80} value={snippetDraft.title} onChange={(e) => setSnippetDraft({ ...snippetDraft, title: e.target.value })} /></label>
                  <div className="library-edit-row">
                    <label>trigger<input maxLength={64} placeholder=";mail" value={snippetDraft.trigger} onChange={(e) => setSnippetDraft({ ...snippetDraft, trigger: e.target.value })} /></label>
                    <label>種類<input maxLength={64} placeholder="メール / 返信" value={snippetDraft.category} onChange={(e) => setSnippetDraft({ ...snippetDraft, category: e.target.value })} /></label>
                  </div>
                  <label>本文<textarea rows={10} maxLength={50000} value={snippetDraft.content} onChange={(e) => setSnippetDraft({ ...snippetDraft, content: e.target.value })} /></label>
                  <label className="library-check-row"><input type="checkbox" checked={snippetDraft.enabled} onChange={(e) => setSnippetDraft({ ...snippetDraft, enabled: e.target.checked })} />有効</label>
                  <div className="library-edit-actions">
                    <button type="button" disabled={busy !== null} onClick={cancelEdit}>キャンセル</button>
                    <button type="submit" disabled={busy !== null}>保存</button>
                  </div>
                </form>
              ) : editing && selected?.kind === "collection" && editing === selected.id ? (
                <form className="library-edit-form" onSubmit={submitCollection}>
                  <h2>保存済みアイテムを編集</h2>
                  <label>保存先
                    <select value={collectionDraft.boardId ?? ""} onChange={(e) => setCollectionDraft({ ...collectionDraft, boardId: e.target.value === "" ? null : Number(e.target.value) })}>
                      {boards.map((b) => <option key={b.id} value={b.id}>{b.name}</option>)}
                    </select>
                  </label>
                  <label>名前<input maxLength={120} value={collectionDraft.title} onChange={(e) => setCollectionDraft({ ...collectionDraft, title: e.target.value })} /></label>
                  <label>メモ<textarea rows={4} maxLength={1000} value={collectionDraft.note} onChange={(e) => setCollectionDraft({ ...collectionDraft, note: e.target.value })} /></label>
                  <label>タグ<input maxLength={260} placeholder="tag, project" value={collectionDraft.tags} onChange={(e) => setCollectionDraft({ ...collectionDraft, tags: e.target.value })} /></label>
                  <div className="library-edit-actions">
                    <button type="button" disabled={busy !== null} onClick={cancelEdit}>キャンセル</button>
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
                  onCopy={() => void copyEntry(selected)}
                  onPaste={() => void run(selected.id, () => pasteEntry(selected))}
                  onTray={() => addToTray(selected)}
                  onEdit={() => startEdit(selected)}
                  onSave={() => void saveSuggestion(selected)}
                  onDelete={() => void deleteEntry(selected)}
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
  const facts: [string, string][] = [];
  if (e.kind === "snippet") {
    const s = e.snippet!;
    facts.push(["種類", e.badge], ["trigger", s.trigger || "なし"], ["カテゴリ", s.category || "なし"], ["使用回数", String(s.useCount ?? 0)]);
  } else if (e.kind === "collection") {
    facts.push(["種類", collectionKindLabel(c!.itemKind)], ["保存先", props.boards.find((b) => b.id === c!.boardId)?.name ?? ""],
      ["タグ", (c!.tags ?? []).join(", ") || "なし"], ["使用回数", String(c!.useCount ?? 0)]);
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
        {facts.map(([k, v]) => (
          <div key={k}><dt>{k}</dt><dd>{v}</dd></div>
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
