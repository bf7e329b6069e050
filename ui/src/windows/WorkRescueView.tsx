// Input rescue: the texts typed in other applications that the back end
// kept, by group and version, with copy, paste, save as snippet, pin and
// delete, rendered from WorkRescueViewModel. The block of search results
// above the history list is here too.
import { useEffect, useRef, useState } from "react";
import { browserTimers } from "../app/timers";
import { useStore } from "../app/useStore";
import {
  aiFields, appLabel, appSections, lengthText, longTime, PREVIEW_NOTE, previewOf, reasonLabel, type RescueTab, shortTime,
  windowLine, type WorkSnapshotGroup,
} from "./workRescueModel";
import { type SnippetSource, WorkRescueViewModel } from "./workRescueViewModel";

export type { SnippetSource };

export interface WorkRescueViewProps {
  onBack(): void;
  onSaveAsSnippet(source: SnippetSource): void | Promise<void>;
  initialFilter?: RescueTab;
  initialQuery?: string;
}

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
  const latest = useRef(props);
  latest.current = props;
  const [model] = useState(() => new WorkRescueViewModel(
    { onSaveAsSnippet: (source) => latest.current.onSaveAsSnippet(source) },
    browserTimers,
    { filter: props.initialFilter, query: props.initialQuery },
  ));
  useStore(model);
  useEffect(() => {
    model.open();
    return () => model.close();
  }, [model]);

  const { tab, shown, detail, busy, message, confirm, loading, searching, recent, searchText, detailLoading, detailError, error } = model;
  const selected = model.selected;
  const version = model.version;
  const ai = detail ? aiFields(detail.group) : null;
  const preview = version ? previewOf(version) : null;
  const rows = (list: WorkSnapshotGroup[]) =>
    list.map((g) => <GroupRow key={g.id} group={g} selected={g.id === selected?.id} onSelect={() => model.select(g.id)} />);

  return (
    <section className="work-rescue-view" aria-label="入力レスキュー">
      <header className="work-rescue-header">
        <button type="button" className="history-detail-back-button" data-no-drag="" onClick={props.onBack}>
          <span aria-hidden="true">←</span>履歴へ戻る
        </button>
        <h2>入力レスキュー</h2>
        <button type="button" className="history-detail-subtle-button" disabled={loading} onClick={() => void model.load(true)}>更新</button>
      </header>
      <div className="work-rescue-tabs" role="tablist" aria-label="入力レスキュー表示">
        {TABS.map(([value, label]) => (
          <button key={value} type="button" role="tab" aria-selected={tab === value}
            className={`work-rescue-tab${tab === value ? " work-rescue-tab-active" : ""}`} onClick={() => model.chooseTab(value)}>
            {label}
          </button>
        ))}
      </div>
      {tab === "search" && (
        <label className="work-rescue-search">
          <span>検索</span>
          <input type="search" placeholder="本文・分類・アプリ名・ウィンドウ・入力欄" value={searchText} onChange={(e) => model.setSearchText(e.target.value)} />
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
                <button type="button" className="work-rescue-primary-button" disabled={busy !== null || !version} onClick={() => void model.copy()}>
                  {busy === "copy" ? "コピー中" : "コピー"}
                </button>
                <button type="button" className="work-rescue-primary-button" disabled={busy !== null || !version} onClick={() => void model.paste()}>
                  {busy === "paste" ? "貼り付け中" : "貼り付け"}
                </button>
                <button type="button" disabled={busy !== null || !version} onClick={() => void model.saveAsSnippet()}>スニペット化</button>
                <button type="button" disabled={busy !== null} onClick={() => void model.pin()}>{detail.group.isPinned ? "ピン解除" : "ピン留め"}</button>
                <button type="button" disabled={busy !== null || !version} onClick={() => model.askToDelete("version")}>版を削除</button>
                <button type="button" className="work-rescue-danger-button" disabled={busy !== null} onClick={() => model.askToDelete("group")}>削除</button>
              </div>
              <div className="work-rescue-timeline" aria-label="バージョン">
                {detail.versions.map((v) => (
                  <button key={v.id} type="button" className={`work-rescue-version${v.id === version?.id ? " work-rescue-version-active" : ""}`} onClick={() => model.selectVersion(v.id)}>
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
                  <button type="button" disabled={busy !== null} onClick={() => model.askToDelete(null)}>キャンセル</button>
                  <button type="button" className="work-rescue-danger-button" disabled={busy !== null} onClick={() => void model.remove()}>削除</button>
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
