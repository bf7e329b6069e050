// Input-rescue groups above the history list while a search includes them.
import type { WorkSnapshotGroup } from "./workRescueResults";

export interface WorkRescueSearchResultsProps {
  groups: WorkSnapshotGroup[];
  query: string;
  isLoading: boolean;
  error: string | null;
  /** Room at the top that the search overlay or the pin bar covers. */
  topSafeAreaPx?: number;
  onOpenRescue(): void;
}

function shortTime(text: string | null | undefined): string {
  if (!text) return "";
  const at = new Date(text);
  if (Number.isNaN(at.getTime())) return text;
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(at.getMonth() + 1)}/${pad(at.getDate())} ${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

export function WorkRescueSearchResults({ groups, query, isLoading, error, topSafeAreaPx = 0, onOpenRescue }: WorkRescueSearchResultsProps) {
  const searching = query.trim() !== "";
  const title = searching ? "入力レスキューの検索結果" : "入力レスキューの復元候補";
  return (
    <section
      className="work-rescue-search-results"
      aria-label={title}
      style={topSafeAreaPx > 0 ? { marginTop: topSafeAreaPx } : undefined}
    >
      <div className="work-rescue-search-results-header">
        <div>
          <h2>{title}</h2>
          <p>{searching ? "コピーしていない入力の保存候補から探します。" : "失われた可能性がある入力だけを控えめに表示します。"}</p>
        </div>
        <button type="button" data-no-drag="" onClick={onOpenRescue}>詳細/復元を開く</button>
      </div>
      {error ? (
        <div className="work-rescue-search-results-error" role="status">{error}</div>
      ) : isLoading ? (
        <div className="work-rescue-search-results-empty" role="status">入力レスキューを読み込み中</div>
      ) : groups.length === 0 ? (
        <div className="work-rescue-search-results-empty" role="status">
          {searching ? "一致する入力レスキューはありません" : "復元候補はありません"}
        </div>
      ) : (
        <div className="work-rescue-search-results-grid">
          {groups.map((g) => (
            <button key={g.id} type="button" className="work-rescue-search-result-card" data-no-drag="" onClick={onOpenRescue}>
              <span className="work-rescue-search-result-title">{g.appName || g.appKey || ""}</span>
              <span className="work-rescue-search-result-context">{g.windowTitle || g.fieldHint || ""}</span>
              <span className="work-rescue-search-result-meta">
                {g.isLikelyLost && <span className="work-rescue-search-result-badge">復元候補</span>}
                {g.isPinned && <span className="work-rescue-search-result-badge">ピン留め</span>}
                <span>{shortTime(g.lastSeenAt)}</span>
                <span>{`${g.latestContentLength ?? 0}文字`}</span>
                <span>{`${g.versionCount ?? 0}版`}</span>
              </span>
            </button>
          ))}
        </div>
      )}
    </section>
  );
}
