// The tray panel: the gathered items, their order, and the two ways out.
import { useEffect, useRef, useState } from "react";
import {
  entryDetail,
  entryTitle,
  isTextEntry,
  type PasteQueueEntry,
  SEPARATORS,
  type SeparatorChoice,
  separatorText,
} from "./pasteQueue";

export interface PasteQueuePanelProps {
  entries: PasteQueueEntry[];
  isOpen: boolean;
  disabled: boolean;
  onClose(): void;
  onPasteNext(): void;
  onCopyAllText(separator: string): void;
  onMoveEntry(queueId: number, direction: "up" | "down"): void;
  onRemoveEntry(queueId: number): void;
  onClear(): void;
}

export function PasteQueuePanel(props: PasteQueuePanelProps) {
  const { entries, isOpen, disabled } = props;
  const [choice, setChoice] = useState<SeparatorChoice>("newline");
  const [custom, setCustom] = useState("");
  const panelRef = useRef<HTMLDivElement | null>(null);
  const onCloseRef = useRef(props.onClose);
  onCloseRef.current = props.onClose;
  const shown = isOpen && entries.length > 0;

  useEffect(() => {
    if (isOpen && entries.length === 0) onCloseRef.current();
  }, [isOpen, entries.length]);

  useEffect(() => {
    if (!shown) return;
    const outside = (e: PointerEvent) => {
      if (e.target instanceof Node && panelRef.current?.contains(e.target)) return;
      onCloseRef.current();
    };
    document.addEventListener("pointerdown", outside, true);
    return () => document.removeEventListener("pointerdown", outside, true);
  }, [shown]);

  if (!shown) return null;
  const texts = entries.filter(isTextEntry).length;
  const individual = entries.length - texts;
  return (
    <div
      ref={panelRef}
      className="paste-queue-panel"
      role="dialog"
      aria-modal="false"
      aria-label="トレイ"
      data-no-drag=""
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          props.onClose();
        } else if (e.key === "Enter" && e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey) {
          e.preventDefault();
          e.stopPropagation();
          props.onPasteNext();
        }
      }}
    >
      <div className="paste-queue-header">
        <div>
          <h2>トレイ</h2>
          <p>今の作業で使うものを一時的にまとめます</p>
        </div>
        <button type="button" className="paste-queue-close" aria-label="閉じる" onClick={props.onClose}>x</button>
      </div>
      {individual > 0 && (
        <p className="paste-queue-note" role="note">画像とファイルはまとめコピーでは使わず、次を貼り付けで個別に処理します。</p>
      )}
      <ol className="paste-queue-list" aria-label="現在のトレイ">
        {entries.map((entry, index) => {
          const n = index + 1;
          return (
            <li key={entry.queueId} className={`paste-queue-item${entry.item.privacyRiskReason ? " paste-queue-item-sensitive" : ""}`}>
              <span className="paste-queue-position">{n}</span>
              <span className="paste-queue-text">
                <span className="paste-queue-title">{entryTitle(entry.item)}</span>
                <span className="paste-queue-detail">{entryDetail(entry.item)}</span>
              </span>
              <span className="paste-queue-item-actions">
                <button type="button" aria-label={`${n}番目を上へ移動`} disabled={index === 0} onClick={() => props.onMoveEntry(entry.queueId, "up")}>↑</button>
                <button type="button" aria-label={`${n}番目を下へ移動`} disabled={index === entries.length - 1} onClick={() => props.onMoveEntry(entry.queueId, "down")}>↓</button>
                <button type="button" aria-label={`${n}番目を削除`} onClick={() => props.onRemoveEntry(entry.queueId)}>削除</button>
              </span>
            </li>
          );
        })}
      </ol>
      <div className="paste-queue-combine">
        <label>
          <span>区切り</span>
          <select value={choice} onChange={(e) => setChoice(e.target.value as SeparatorChoice)}>
            {SEPARATORS.map((s) => (
              <option key={s.value} value={s.value}>{s.label}</option>
            ))}
          </select>
        </label>
        {choice === "custom" && <input type="text" aria-label="カスタム区切り" value={custom} onChange={(e) => setCustom(e.target.value)} />}
      </div>
      <div className="paste-queue-footer">
        <span className="paste-queue-counts">{`テキスト ${texts}件 / 個別 ${individual}件`}</span>
        <div className="paste-queue-footer-actions">
          <button type="button" disabled={disabled || entries.length === 0} onClick={props.onPasteNext}>次を貼り付け</button>
          <button type="button" disabled={disabled || texts === 0} onClick={() => props.onCopyAllText(separatorText(choice, custom))}>まとめてコピー</button>
          <button type="button" disabled={entries.length === 0} onClick={props.onClear}>クリア</button>
        </div>
      </div>
    </div>
  );
}
