// The quick-paste view: up to eight candidates pasted by number, Enter or
// click. Presentational; the main window holds the state and the keys.
import { type PointerEvent as ReactPointerEvent, type Ref, useEffect, useRef } from "react";
import { finishMainWindowDrag, startMainWindowDrag } from "../app/commands";
import { toAssetUrl } from "../history/itemContent";
import type { HistoryItem } from "../history/types";
import { quickPasteKindLabel, quickPastePreview, quickPasteThumbLetter, quickPasteTitle } from "./quickPasteModel";

export interface QuickPastePanelProps {
  items: HistoryItem[];
  selectedItemId: number | null;
  query: string;
  isLoading: boolean;
  error: string | null;
  searchInputRef?: Ref<HTMLInputElement>;
  onQueryChange(text: string): void;
  onPasteItem(item: HistoryItem): void;
  onClose(): void;
}

function Thumb({ item }: { item: HistoryItem }) {
  const url = item.itemKind === "image" ? toAssetUrl(item.imageThumbnailFilePath || item.imageFilePath) : null;
  if (url) {
    return (
      <span className="quick-paste-thumb quick-paste-thumb-image" aria-hidden="true">
        <img src={url} alt="" draggable={false} decoding="async" />
      </span>
    );
  }
  return (
    <span className={`quick-paste-thumb quick-paste-thumb-${item.itemKind}`} aria-hidden="true">
      {quickPasteThumbLetter(item.itemKind)}
    </span>
  );
}

// The header moves the window while the frame's own header is hidden.
function dragWindow(e: ReactPointerEvent<HTMLElement>) {
  if (e.button !== 0 || (e.target instanceof Element && e.target.closest("button, input, [data-no-drag]"))) return;
  e.preventDefault();
  const end = () => {
    window.removeEventListener("pointerup", end, true);
    window.removeEventListener("pointercancel", end, true);
    void finishMainWindowDrag().catch(() => undefined);
  };
  window.addEventListener("pointerup", end, true);
  window.addEventListener("pointercancel", end, true);
  void startMainWindowDrag().catch(end);
}

export function QuickPastePanel(props: QuickPastePanelProps) {
  const { items, selectedItemId, query, isLoading, error } = props;
  // The list scrolls: the row the keys select stays in sight.
  const list = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    list.current?.querySelector(".quick-paste-item.is-selected")?.scrollIntoView({ block: "nearest" });
  }, [selectedItemId, items]);
  return (
    <section className="quick-paste-panel" aria-label="Quick Paste">
      <header className="quick-paste-header" onPointerDown={dragWindow}>
        <div className="quick-paste-title-group">
          <h2>Quick Paste</h2>
          <span className="quick-paste-subtitle">{query.trim() !== "" ? "検索中" : "最近の履歴"}</span>
        </div>
        <button type="button" className="quick-paste-close" data-no-drag="" aria-label="閉じる" title="閉じる" onClick={props.onClose}>
          x
        </button>
      </header>
      <label className="quick-paste-search">
        <span className="visually-hidden">クイックペースト検索</span>
        <input
          ref={props.searchInputRef}
          className="quick-paste-search-input"
          type="text"
          placeholder="タイプして検索"
          autoComplete="off"
          spellCheck={false}
          value={query}
          onChange={(e) => props.onQueryChange(e.target.value)}
        />
      </label>
      {error && <div className="quick-paste-error" role="alert">{error}</div>}
      <div className="quick-paste-list" role="listbox" aria-label="候補" ref={list}>
        {isLoading && items.length === 0 ? (
          <div className="quick-paste-empty" role="status">読み込み中</div>
        ) : items.length === 0 ? (
          <div className="quick-paste-empty" role="status">候補がありません</div>
        ) : (
          items.map((item, index) => {
            const selected = item.id === selectedItemId;
            const app = item.sourceAppLabel ?? "";
            return (
              <button
                key={item.id}
                type="button"
                role="option"
                aria-selected={selected}
                className={`quick-paste-item${selected ? " is-selected" : ""}`}
                data-no-drag=""
                onClick={() => props.onPasteItem(item)}
              >
                <span className="quick-paste-number">{index + 1}</span>
                <Thumb item={item} />
                <span className="quick-paste-item-text">
                  <span className="quick-paste-item-title">{quickPasteTitle(item)}</span>
                  <span className="quick-paste-item-preview">{quickPastePreview(item)}</span>
                  {app !== "" && (
                    <span
                      className={`quick-paste-source-app${item.sourceAppPrivate ? " is-private" : ""}`}
                      title={`Source app: ${app}${item.sourceAppPrivate ? " (private profile)" : ""}`}
                    >
                      {app}
                    </span>
                  )}
                </span>
                <span className="quick-paste-kind">{quickPasteKindLabel(item.itemKind)}</span>
              </button>
            );
          })
        )}
      </div>
    </section>
  );
}
