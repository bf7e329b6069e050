// The collection panel: boards on a rail, the saved items beside them, and
// the form that saves a history item to a board.
import { type FormEvent, useEffect, useState } from "react";
import { toAssetUrl } from "../history/itemContent";
import type { HistoryItem } from "../history/types";
import { type CollectionBoard, type CollectionItem, splitTags } from "./collectionRecords";

export interface CollectionPanelProps {
  boards: CollectionBoard[];
  items: CollectionItem[];
  selectedBoardId: number | null;
  query: string;
  saveSource: { item: HistoryItem } | null;
  isLoadingBoards: boolean;
  isLoadingItems: boolean;
  busyItemId: number | null;
  error: string | null;
  onClose(): void;
  onSelectBoard(id: number): void;
  onQueryChange(text: string): void;
  onCreateBoard(name: string): Promise<void>;
  onRenameBoard(board: CollectionBoard, name: string): Promise<void>;
  onDeleteBoard(board: CollectionBoard): Promise<void>;
  onMoveBoard(board: CollectionBoard, direction: "up" | "down"): Promise<void>;
  onSaveHistoryItem(item: HistoryItem, boardId: number, title: string, note: string, tags: string[]): Promise<void>;
  onClearSaveSource(): void;
  onUpdateItem(item: CollectionItem, boardId: number, title: string, note: string, tags: string[]): Promise<void>;
  onCopyItem(item: CollectionItem): void;
  onPasteItem(item: CollectionItem): void;
  onDeleteItem(item: CollectionItem): void;
}

interface Draft {
  boardId: number | null;
  title: string;
  note: string;
  tags: string;
}

const shorten = (text: string, n: number) => {
  const one = text.replace(/\s+/g, " ").trim();
  return one.length > n ? `${one.slice(0, n)}...` : one;
};

function defaultTitle(item: HistoryItem): string {
  if (item.itemKind === "image") return "Image";
  return (item.fileItems ?? [])[0]?.fileName || "Files";
}

function sourcePreview(item: HistoryItem): string {
  if (item.itemKind === "image") {
    if (item.privacyRiskReason) return "確認済みの画像";
    return item.imageWidth && item.imageHeight ? `${item.imageWidth} x ${item.imageHeight}` : "画像";
  }
  const names = (item.fileItems ?? []).map((f) => f.fileName).filter(Boolean);
  return names.length > 0 ? names.join(", ") : "ファイル";
}

function itemPreview(item: CollectionItem): string {
  if (item.itemKind === "image") return item.imageWidth && item.imageHeight ? `${item.imageWidth} x ${item.imageHeight}` : "画像";
  if (item.itemKind === "file") return (item.fileItems ?? []).map((f) => f.fileName ?? "").join(", ");
  return shorten(item.content ?? "", 180);
}

function kindLabel(item: CollectionItem): string {
  if (item.itemKind === "rich_text") {
    const parts = [item.richTextHasHtml && "HTML", item.richTextHasRtf && "RTF"].filter(Boolean);
    return parts.length > 0 ? `書式付き ${parts.join("/")}` : "書式付き";
  }
  return item.itemKind === "image" ? "画像" : item.itemKind === "file" ? "ファイル" : "テキスト";
}

function DraftFields({ boards, draft, onChange }: { boards: CollectionBoard[]; draft: Draft; onChange(d: Draft): void }) {
  return (
    <div className="collection-draft-fields">
      <label>
        <span>ボード</span>
        <select
          className="panel-input"
          value={draft.boardId ?? ""}
          onChange={(e) => onChange({ ...draft, boardId: e.target.value === "" ? null : Number(e.target.value) })}
        >
          {draft.boardId === null && <option value="" />}
          {boards.map((b) => (
            <option key={b.id} value={b.id}>{b.name}</option>
          ))}
        </select>
      </label>
      <label>
        <span>タイトル</span>
        <input className="panel-input" maxLength={120} value={draft.title} onChange={(e) => onChange({ ...draft, title: e.target.value })} />
      </label>
      <label>
        <span>メモ</span>
        <textarea className="panel-input" rows={2} maxLength={1000} value={draft.note} onChange={(e) => onChange({ ...draft, note: e.target.value })} />
      </label>
      <label>
        <span>タグ</span>
        {/* A line feed separates tags as a comma does. */}
        <textarea className="panel-input collection-tags-input" rows={1} maxLength={260} placeholder="tag, project" value={draft.tags} onChange={(e) => onChange({ ...draft, tags: e.target.value })} />
      </label>
    </div>
  );
}

export function CollectionPanel(props: CollectionPanelProps) {
  const { boards, items, selectedBoardId, saveSource, busyItemId } = props;
  const [createName, setCreateName] = useState("");
  const [renaming, setRenaming] = useState<{ id: number; name: string } | null>(null);
  const [confirmBoard, setConfirmBoard] = useState<number | null>(null);
  const [editingItem, setEditingItem] = useState<number | null>(null);
  const [confirmItem, setConfirmItem] = useState<number | null>(null);
  const [draft, setDraft] = useState<Draft>({ boardId: null, title: "", note: "", tags: "" });
  const [localError, setLocalError] = useState<string | null>(null);
  const onClose = props.onClose;

  const sourceId = saveSource?.item.id ?? null;
  useEffect(() => {
    if (!saveSource) return;
    setDraft({ boardId: selectedBoardId ?? boards[0]?.id ?? null, title: defaultTitle(saveSource.item), note: "", tags: "" });
    setEditingItem(null);
    setConfirmItem(null);
    // The draft follows a new source, not every board change.
  }, [sourceId]);
  // Boards arriving after the source: the draft takes the selected board.
  useEffect(() => {
    if (saveSource && draft.boardId === null && (selectedBoardId ?? boards[0]?.id) !== undefined) {
      setDraft((d) => ({ ...d, boardId: selectedBoardId ?? boards[0]?.id ?? null }));
    }
  }, [boards, draft.boardId, saveSource, selectedBoardId]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);

  const submitDraft = (e: FormEvent, run: (boardId: number, tags: string[]) => Promise<void>, done?: () => void) => {
    e.preventDefault();
    if (draft.boardId === null) {
      setLocalError("保存先ボードを選んでください");
      return;
    }
    setLocalError(null);
    run(draft.boardId, splitTags(draft.tags)).then(done, () => undefined);
  };

  const selectedBoard = boards.find((b) => b.id === selectedBoardId);
  const errorLine = localError ?? props.error;

  return (
    <div
      className="collection-panel-backdrop"
      onPointerDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <aside className="collection-panel" role="dialog" aria-label="コレクション" data-no-drag="">
        <header className="panel-header-row collection-panel-header">
          <h3>コレクション</h3>
          <button type="button" className="panel-close-button" aria-label="コレクションを閉じる" onClick={onClose}>x</button>
        </header>
        <div className="collection-layout">
          <div className="collection-rail">
            <div className="collection-board-list" aria-label="ボード">
              {props.isLoadingBoards && boards.length === 0 ? (
                <div className="panel-empty" role="status">読み込み中</div>
              ) : boards.length === 0 ? (
                <div className="panel-empty">未登録</div>
              ) : (
                boards.map((board, index) => (
                  <div key={board.id} className={`collection-board-row${board.id === selectedBoardId ? " is-active" : ""}`}>
                    {renaming?.id === board.id ? (
                      <form
                        className="collection-board-rename"
                        onSubmit={(e) => {
                          e.preventDefault();
                          props.onRenameBoard(board, renaming.name).then(() => setRenaming(null), () => undefined);
                        }}
                      >
                        <input className="panel-input" autoFocus maxLength={40} value={renaming.name} onChange={(e) => setRenaming({ id: board.id, name: e.target.value })} />
                        <button type="submit" className="panel-action-button">更新</button>
                        <button type="button" className="panel-action-button" onClick={() => setRenaming(null)}>取消</button>
                      </form>
                    ) : confirmBoard === board.id ? (
                      <div className="collection-board-confirm">
                        <button type="button" className="panel-action-button collection-danger" onClick={() => props.onDeleteBoard(board).then(() => setConfirmBoard(null), () => undefined)}>削除</button>
                        <button type="button" className="panel-action-button" onClick={() => setConfirmBoard(null)}>取消</button>
                      </div>
                    ) : (
                      <>
                        <button type="button" className="collection-board-button" onClick={() => props.onSelectBoard(board.id)}>
                          <span>{board.name}</span>
                          <span className="collection-board-count">{board.itemCount}</span>
                        </button>
                        <div className="collection-board-actions">
                          <button type="button" className="panel-action-button" aria-label={`${board.name}を上へ`} disabled={index === 0} onClick={() => void props.onMoveBoard(board, "up").catch(() => undefined)}>↑</button>
                          <button type="button" className="panel-action-button" aria-label={`${board.name}を下へ`} disabled={index === boards.length - 1} onClick={() => void props.onMoveBoard(board, "down").catch(() => undefined)}>↓</button>
                          <button type="button" className="panel-action-button" aria-label={`${board.name}を名前変更`} onClick={() => setRenaming({ id: board.id, name: board.name })}>編集</button>
                          <button type="button" className="panel-action-button collection-danger" onClick={() => setConfirmBoard(board.id)}>削除</button>
                        </div>
                      </>
                    )}
                  </div>
                ))
              )}
            </div>
            <form
              className="collection-create-form"
              onSubmit={(e) => {
                e.preventDefault();
                const name = createName.trim();
                if (name === "") return;
                props.onCreateBoard(name).then(() => setCreateName(""), () => undefined);
              }}
            >
              <input className="panel-input" maxLength={40} placeholder="新しいボード" value={createName} onChange={(e) => setCreateName(e.target.value)} />
              <button type="submit" className="panel-action-button">追加</button>
            </form>
          </div>
          <div className="collection-content">
            {saveSource && (
              <form className="collection-editor" onSubmit={(e) => submitDraft(e, (boardId, tags) => props.onSaveHistoryItem(saveSource.item, boardId, draft.title, draft.note, tags))}>
                <div className="collection-editor-header">
                  <h4>履歴から保存</h4>
                  <button type="button" className="panel-action-button" onClick={props.onClearSaveSource}>取消</button>
                </div>
                <DraftFields boards={boards} draft={draft} onChange={setDraft} />
                <p className="collection-source-preview">{sourcePreview(saveSource.item)}</p>
                {errorLine && <p className="panel-error" role="status">{errorLine}</p>}
                <button type="submit" className="panel-action-button collection-primary" disabled={busyItemId !== null}>保存</button>
              </form>
            )}
            <div className="collection-toolbar">
              <input className="panel-input" placeholder="コレクション検索" value={props.query} onChange={(e) => props.onQueryChange(e.target.value)} />
              <span className="collection-toolbar-board">{selectedBoard ? selectedBoard.name : "全ボード"}</span>
            </div>
            {/* Beside the list whatever the form above shows: a failed load or
                board action concerns the whole panel, not only the save. */}
            {props.error && <p className="panel-error collection-panel-error" role="status">{props.error}</p>}
            <div className="collection-item-list" aria-label="保存済みコレクション">
              {props.isLoadingItems && items.length === 0 ? (
                <div className="panel-empty" role="status">読み込み中</div>
              ) : items.length === 0 ? (
                <div className="panel-empty">未登録</div>
              ) : (
                items.map((item) => {
                  const busy = busyItemId === item.id;
                  if (editingItem === item.id) {
                    return (
                      <article key={item.id} className="collection-item is-editing">
                        <form onSubmit={(e) => submitDraft(e, (boardId, tags) => props.onUpdateItem(item, boardId, draft.title, draft.note, tags), () => setEditingItem(null))}>
                          <div className="collection-editor-header">
                            <h4>編集</h4>
                            <button type="button" className="panel-action-button" onClick={() => setEditingItem(null)}>取消</button>
                          </div>
                          <DraftFields boards={boards} draft={draft} onChange={setDraft} />
                          {errorLine && <p className="panel-error" role="status">{errorLine}</p>}
                          <button type="submit" className="panel-action-button collection-primary" disabled={busy}>更新</button>
                        </form>
                      </article>
                    );
                  }
                  const thumb = item.itemKind === "image" ? toAssetUrl(item.imageFilePath) : null;
                  return (
                    <article key={item.id} className="collection-item">
                      <div className="collection-item-title">
                        <strong>{item.title}</strong>
                        <span className="collection-kind">{kindLabel(item)}</span>
                      </div>
                      {thumb && <img className="collection-item-thumb" src={thumb} alt="" draggable={false} decoding="async" />}
                      <p className="collection-item-preview">{itemPreview(item)}</p>
                      {item.note.trim() !== "" && <p className="collection-item-note">{item.note}</p>}
                      {item.tags.length > 0 && (
                        <div className="collection-item-tags">
                          {item.tags.map((tag, i) => <span key={i}>{tag}</span>)}
                        </div>
                      )}
                      <div className="collection-item-actions">
                        {confirmItem === item.id ? (
                          <>
                            <button type="button" className="panel-action-button collection-danger" disabled={busy} onClick={() => props.onDeleteItem(item)}>削除する</button>
                            <button type="button" className="panel-action-button" onClick={() => setConfirmItem(null)}>取消</button>
                          </>
                        ) : (
                          <>
                            <button type="button" className="panel-action-button" disabled={busy} onClick={() => props.onPasteItem(item)}>貼り付け</button>
                            <button type="button" className="panel-action-button" disabled={busy} onClick={() => props.onCopyItem(item)}>コピー</button>
                            <button
                              type="button"
                              className="panel-action-button"
                              disabled={busy}
                              onClick={() => {
                                setDraft({ boardId: item.boardId, title: item.title, note: item.note, tags: item.tags.join(", ") });
                                setLocalError(null);
                                props.onClearSaveSource();
                                setEditingItem(item.id);
                              }}
                            >
                              編集
                            </button>
                            <button type="button" className="panel-action-button collection-danger" disabled={busy} onClick={() => setConfirmItem(item.id)}>削除</button>
                          </>
                        )}
                      </div>
                    </article>
                  );
                })
              )}
            </div>
          </div>
        </div>
      </aside>
    </div>
  );
}
