// Input rescue: the texts typed in other applications that the back end
// kept, by group and version, with copy, paste, save as snippet, pin and
// delete. The block of search results above the history list is here too.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  copyPlainTextContent, deleteWorkSnapshotGroup, deleteWorkSnapshotVersion, getWorkSnapshotDetail,
  listLikelyLostWorkSnapshots, listRecentWorkSnapshots, pastePlainTextContent, pinWorkSnapshotGroup, searchWorkSnapshots,
} from "../app/commands";
import {
  aiFields, appLabel, appSections, LOST_LIMIT, lengthText, listFor, longTime, PREVIEW_NOTE, previewOf, reasonLabel,
  RECENT_LIMIT, REFRESH_MS, type RescueTab, SEARCH_DELAY_MS, SEARCH_LIMIT, shortTime, windowLine, type WorkSnapshotDetail,
  type WorkSnapshotGroup, type WorkSnapshotVersion,
} from "./workRescueModel";

export interface SnippetSource {
  groupId: number;
  versionId: number;
  appName: string | null;
  appKey: string | null;
  windowTitle: string | null;
  fieldHint: string | null;
  createdAt: string | null;
  content: string;
  contentHash: string | null;
}

export interface WorkRescueViewProps {
  onBack(): void;
  onSaveAsSnippet(source: SnippetSource): void | Promise<void>;
  initialFilter?: RescueTab;
  initialQuery?: string;
}

type Busy = "copy" | "paste" | "snippet" | "pin" | "delete" | null;
interface Message { tone: "success" | "error"; text: string }

const TABS: [RescueTab, string][] = [["recent", "最近"], ["lost", "失われた可能性"], ["apps", "アプリ別"], ["search", "検索"]];

function GroupRow({ group, selected, onSelect }: { group: WorkSnapshotGroup; selected: boolean; onSelect(): void }) {
  const ai = aiFields(group);
  return (
    <button type="button" className={`work-rescue-group${selected ? " work-rescue-group-selected" : ""}`} aria-pressed={selected} data-no-drag="" onClick={onSelect}>
      <span className="work-rescue-group-title">
        {appLabel(group)}
        {group.isLikelyLost && <span className="work-rescue-lost-badge">復元候補</span>}
        {group.isPinned && <span className="work-rescue-pinned-badge">ピン留め</span>}
        {group.latestCaptureReason === "screen_ocr" && <span className="work-rescue-ocr-badge">OCR</span>}
        {ai.category && <span className="work-rescue-ai-badge">{ai.category}</span>}
      </span>
      <span className="work-rescue-group-window">{windowLine(group)}</span>
      {ai.summary && <span className="work-rescue-group-ai-summary">{ai.summary}</span>}
      <span className="work-rescue-group-meta">
        {shortTime(group.lastSeenAt)} · {lengthText(group.latestContentLength)} · {group.versionCount ?? 0}版
      </span>
    </button>
  );
}

export function WorkRescueView(props: WorkRescueViewProps) {
  const [tab, setTab] = useState<RescueTab>(props.initialFilter ?? "recent");
  const [recent, setRecent] = useState<WorkSnapshotGroup[]>([]);
  const [lost, setLost] = useState<WorkSnapshotGroup[]>([]);
  const [results, setResults] = useState<WorkSnapshotGroup[]>([]);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [detail, setDetail] = useState<WorkSnapshotDetail | null>(null);
  const [versionId, setVersionId] = useState<number | null>(null);
  const [searchText, setSearchText] = useState(props.initialQuery ?? "");
  const [loading, setLoading] = useState(false);
  const [searching, setSearching] = useState(false);
  const [detailLoading, setDetailLoading] = useState(false);
  const [listError, setListError] = useState<string | null>(null);
  const [searchError, setSearchError] = useState<string | null>(null);
  const [detailError, setDetailError] = useState<string | null>(null);
  const [refresh, setRefresh] = useState(0);
  const [busy, setBusy] = useState<Busy>(null);
  const [message, setMessage] = useState<Message | null>(null);
  const [confirm, setConfirm] = useState<"group" | "version" | null>(null);
  const live = useRef(true);
  const searchGeneration = useRef(0);
  const detailGeneration = useRef(0);

  const load = useCallback(async (indicator: boolean) => {
    if (indicator) setLoading(true);
    try {
      const [r, l] = await Promise.all([
        listRecentWorkSnapshots(RECENT_LIMIT),
        listLikelyLostWorkSnapshots(LOST_LIMIT),
      ]);
      if (!live.current) return;
      setRecent(r ?? []);
      setLost(l ?? []);
      setListError(null);
      setRefresh((n) => n + 1);
    } catch {
      if (live.current) setListError("入力レスキューを読み込めませんでした");
    } finally {
      if (live.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void load(true);
    const timer = window.setInterval(() => void load(false), REFRESH_MS);
    return () => {
      live.current = false;
      window.clearInterval(timer);
    };
  }, [load]);

  // One search 180 ms after the last change of the tab, the text or a reload.
  useEffect(() => {
    const text = searchText.trim();
    if (tab !== "search" || text === "") {
      searchGeneration.current += 1;
      setResults([]);
      setSearching(false);
      return;
    }
    const generation = ++searchGeneration.current;
    const timer = window.setTimeout(() => {
      setSearching(true);
      searchWorkSnapshots(text, SEARCH_LIMIT)
        .then((found) => {
          if (generation !== searchGeneration.current || !live.current) return;
          setResults(found ?? []);
          setSearchError(null);
        })
        .catch(() => {
          if (generation !== searchGeneration.current || !live.current) return;
          setResults([]);
          setSearchError("検索できませんでした");
        })
        .finally(() => {
          if (generation === searchGeneration.current && live.current) setSearching(false);
        });
    }, SEARCH_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [tab, searchText, refresh]);

  const shown = useMemo(() => listFor(tab, lost, recent, results, searchText), [tab, lost, recent, results, searchText]);
  const selected = shown.find((g) => g.id === selectedId) ?? shown[0] ?? null;
  const selectedGroupId = selected?.id ?? null;

  useEffect(() => {
    if (selectedGroupId === null) {
      detailGeneration.current += 1;
      setDetail(null);
      return;
    }
    const generation = ++detailGeneration.current;
    setDetailLoading(true);
    getWorkSnapshotDetail(selectedGroupId)
      .then((d) => {
        if (generation !== detailGeneration.current || !live.current) return;
        setDetail(d);
        setDetailError(null);
        setVersionId((v) => (d.versions.some((x) => x.id === v) ? v : d.versions[0]?.id ?? null));
      })
      .catch(() => {
        if (generation !== detailGeneration.current || !live.current) return;
        setDetail(null);
        setDetailError("スナップショット詳細を読み込めませんでした");
      })
      .finally(() => {
        if (generation === detailGeneration.current && live.current) setDetailLoading(false);
      });
  }, [selectedGroupId, refresh]);

  const version: WorkSnapshotVersion | null = detail?.versions.find((v) => v.id === versionId) ?? detail?.versions[0] ?? null;

  const act = async (kind: Exclude<Busy, null>, body: () => Promise<void>) => {
    if (busy) return;
    setBusy(kind);
    setMessage(null);
    try {
      await body();
    } finally {
      if (live.current) setBusy(null);
    }
  };
  const say = (tone: Message["tone"], text: string) => setMessage({ tone, text });

  const replaceGroup = (g: WorkSnapshotGroup) => {
    const swap = (list: WorkSnapshotGroup[]) => list.map((x) => (x.id === g.id ? g : x));
    setRecent(swap);
    setLost(swap);
    setResults(swap);
    setDetail((d) => (d && d.group.id === g.id ? { ...d, group: g } : d));
  };

  const copy = () => version && act("copy", async () => {
    try {
      await copyPlainTextContent(version.content);
      say("success", "コピーしました");
    } catch {
      say("error", "コピーできませんでした");
    }
  });
  const paste = () => version && act("paste", async () => {
    try {
      await pastePlainTextContent(version.content);
      say("success", "貼り付けました");
    } catch {
      say("error", "貼り付けできませんでした");
    }
  });
  const saveAsSnippet = () => version && detail && act("snippet", async () => {
    if ((version.sensitiveScore ?? 0) > 0) {
      say("error", "秘密情報候補はスニペット化できません");
      return;
    }
    const g = detail.group;
    try {
      await props.onSaveAsSnippet({
        groupId: g.id, versionId: version.id, appName: g.appName ?? null, appKey: g.appKey ?? null,
        windowTitle: g.windowTitle ?? null, fieldHint: g.fieldHint ?? null, createdAt: version.createdAt ?? null,
        content: version.content, contentHash: version.contentHash ?? null,
      });
      say("success", "スニペット保存を開きました");
    } catch {
      say("error", "スニペット保存を開けませんでした");
    }
  });
  const pin = () => detail && act("pin", async () => {
    const next = !detail.group.isPinned;
    try {
      replaceGroup(await pinWorkSnapshotGroup(detail.group.id, next));
      say("success", next ? "ピン留めしました" : "ピン留めを解除しました");
    } catch {
      say("error", "ピン留めを変更できませんでした");
    }
  });
  const remove = () => act("delete", async () => {
    try {
      if (confirm === "group" && detail) {
        await deleteWorkSnapshotGroup(detail.group.id);
        setDetail(null);
        setSelectedId(null);
        setVersionId(null);
        say("success", "スナップショットを削除しました");
      } else if (confirm === "version" && version) {
        await deleteWorkSnapshotVersion(version.id);
        setVersionId(null);
        say("success", "バージョンを削除しました");
      } else return;
      setConfirm(null);
      void load(true);
    } catch {
      say("error", "削除できませんでした");
    }
  });

  const error = tab === "search" ? searchError : listError;
  const ai = detail ? aiFields(detail.group) : null;
  const preview = version ? previewOf(version) : null;
  const rows = (list: WorkSnapshotGroup[]) =>
    list.map((g) => <GroupRow key={g.id} group={g} selected={g.id === selected?.id} onSelect={() => setSelectedId(g.id)} />);

  return (
    <section className="work-rescue-view" aria-label="入力レスキュー">
      <header className="work-rescue-header">
        <button type="button" className="history-detail-back-button" data-no-drag="" onClick={props.onBack}>
          <span aria-hidden="true">←</span>履歴へ戻る
        </button>
        <h2>入力レスキュー</h2>
        <button type="button" className="history-detail-subtle-button" disabled={loading} onClick={() => void load(true)}>更新</button>
      </header>
      <div className="work-rescue-tabs" role="tablist" aria-label="入力レスキュー表示">
        {TABS.map(([value, label]) => (
          <button key={value} type="button" role="tab" aria-selected={tab === value}
            className={`work-rescue-tab${tab === value ? " work-rescue-tab-active" : ""}`} onClick={() => setTab(value)}>
            {label}
          </button>
        ))}
      </div>
      {tab === "search" && (
        <label className="work-rescue-search">
          <span>検索</span>
          <input type="search" placeholder="本文・分類・アプリ名・ウィンドウ・入力欄" value={searchText} onChange={(e) => setSearchText(e.target.value)} />
        </label>
      )}
      {error && <div className="history-detail-inline-error" role="status">{error}</div>}
      <div className="work-rescue-content">
        <div className="work-rescue-list" aria-label="入力スナップショット一覧">
          {tab === "search" && searching ? (
            <p className="history-detail-message" role="status">検索中</p>
          ) : loading && recent.length === 0 ? (
            <p className="history-detail-message" role="status">入力レスキューを読み込み中</p>
          ) : shown.length === 0 ? (
            <p className="history-detail-message" role="status">対象のスナップショットはありません</p>
          ) : tab === "apps" ? (
            appSections(shown).map((s) => (
              <section key={s.label} className="work-rescue-app-section">
                <h3>{s.label}</h3>
                {rows(s.groups)}
              </section>
            ))
          ) : (
            rows(shown)
          )}
        </div>
        <div className="work-rescue-detail" aria-label="スナップショット詳細">
          {!selected ? (
            <p className="history-detail-message" role="status">スナップショットを選択してください</p>
          ) : detailLoading && !detail ? (
            <p className="history-detail-message" role="status">詳細を読み込み中</p>
          ) : detailError ? (
            <p className="history-detail-inline-error" role="status">{detailError}</p>
          ) : detail ? (
            <>
              <div className="work-rescue-detail-meta">
                <h3>{appLabel(detail.group)}</h3>
                <p>{windowLine(detail.group)}</p>
                <dl>
                  <div><dt>最終保存</dt><dd>{longTime(detail.group.lastSeenAt)}</dd></div>
                  <div><dt>文字数</dt><dd>{lengthText(detail.group.latestContentLength)}</dd></div>
                  <div><dt>バージョン</dt><dd>{`${detail.group.versionCount ?? detail.versions.length}版`}</dd></div>
                  {detail.group.latestCaptureReason === "screen_ocr" && <div><dt>取得方法</dt><dd>OCR</dd></div>}
                </dl>
                {ai && (ai.category || ai.summary || ai.keywords.length > 0) && (
                  <div className="work-rescue-ai-meta">
                    {ai.category && <span className="work-rescue-ai-badge">{ai.category}</span>}
                    {ai.summary && <p>{ai.summary}</p>}
                    {ai.keywords.length > 0 && <p className="work-rescue-ai-keywords">{ai.keywords.join(" / ")}</p>}
                  </div>
                )}
              </div>
              <div className="work-rescue-actions" data-no-drag="">
                <button type="button" className="work-rescue-primary-button" disabled={busy !== null || !version} onClick={() => void copy()}>
                  {busy === "copy" ? "コピー中" : "コピー"}
                </button>
                <button type="button" className="work-rescue-primary-button" disabled={busy !== null || !version} onClick={() => void paste()}>
                  {busy === "paste" ? "貼り付け中" : "貼り付け"}
                </button>
                <button type="button" disabled={busy !== null || !version} onClick={() => void saveAsSnippet()}>スニペット化</button>
                <button type="button" disabled={busy !== null} onClick={() => void pin()}>{detail.group.isPinned ? "ピン解除" : "ピン留め"}</button>
                <button type="button" disabled={busy !== null || !version} onClick={() => { setMessage(null); setConfirm("version"); }}>版を削除</button>
                <button type="button" className="work-rescue-danger-button" disabled={busy !== null} onClick={() => { setMessage(null); setConfirm("group"); }}>削除</button>
              </div>
              <div className="work-rescue-timeline" aria-label="バージョン">
                {detail.versions.map((v) => (
                  <button key={v.id} type="button" className={`work-rescue-version${v.id === version?.id ? " work-rescue-version-active" : ""}`} onClick={() => setVersionId(v.id)}>
                    <span>{shortTime(v.createdAt)}</span>
                    <span>{lengthText(v.contentLength ?? Array.from(v.content).length)}</span>
                    <span>{reasonLabel(v.captureReason)}</span>
                  </button>
                ))}
              </div>
              {version && preview && (
                <div className="work-rescue-preview" aria-label="本文プレビュー">
                  <h4>本文プレビュー <span>{lengthText(version.contentLength ?? Array.from(version.content).length)}</span></h4>
                  {preview.hidden ? (
                    <p className="work-rescue-sensitive-preview">秘密情報候補のためプレビューを非表示にしています</p>
                  ) : (
                    <>
                      <pre>{preview.text}</pre>
                      {preview.cut && <p className="work-rescue-preview-note">{PREVIEW_NOTE}</p>}
                    </>
                  )}
                </div>
              )}
              {confirm && (
                <div className="work-rescue-delete-confirm" role="alertdialog">
                  <p>{confirm === "group" ? "この入力スナップショットをすべて削除します。" : "選択中のバージョンを削除します。"}</p>
                  <button type="button" disabled={busy !== null} onClick={() => setConfirm(null)}>キャンセル</button>
                  <button type="button" className="work-rescue-danger-button" disabled={busy !== null} onClick={() => void remove()}>削除</button>
                </div>
              )}
              {message && (
                <div className={`work-rescue-action-message work-rescue-action-message-${message.tone}`} role="status" aria-live="polite">{message.text}</div>
              )}
            </>
          ) : null}
        </div>
      </div>
    </section>
  );
}

export function WorkRescueSearchResults(props: {
  groups: WorkSnapshotGroup[];
  query: string;
  isLoading: boolean;
  error: string | null;
  onOpenRescue(): void;
}) {
  const searching = props.query.trim() !== "";
  const title = searching ? "入力レスキューの検索結果" : "入力レスキューの復元候補";
  return (
    <section className="work-rescue-search-results" aria-label={title}>
      <h3>{title}</h3>
      <p>{searching ? "コピーしていない入力の保存候補から探します。" : "失われた可能性がある入力だけを控えめに表示します。"}</p>
      <button type="button" onClick={props.onOpenRescue}>詳細/復元を開く</button>
      {props.error ? (
        <p className="work-rescue-search-results-error" role="status">{props.error}</p>
      ) : props.isLoading ? (
        <p role="status">入力レスキューを読み込み中</p>
      ) : props.groups.length === 0 ? (
        <p className="work-rescue-search-results-empty" role="status">{searching ? "一致する入力レスキューはありません" : "復元候補はありません"}</p>
      ) : (
        props.groups.map((g) => (
          <button key={g.id} type="button" className="work-rescue-search-result-card" onClick={props.onOpenRescue}>
            <strong>{appLabel(g)}</strong>
            <span>{windowLine(g)}</span>
            <span>
              {[g.isLikelyLost ? "復元候補" : null, g.isPinned ? "ピン留め" : null, shortTime(g.lastSeenAt), lengthText(g.latestContentLength), `${g.versionCount ?? 0}版`]
                .filter(Boolean).join(" · ")}
            </span>
          </button>
        ))
      )}
    </section>
  );
}
