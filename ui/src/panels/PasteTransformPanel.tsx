// The transform panel: one text through one of the fixed transforms, with
// the result copied, pasted or kept as a new history item.
import { useEffect, useMemo, useState } from "react";
import { applyTransform, DEFAULT_TRANSFORM, TRANSFORMS, type TransformId, trimUnicode } from "./transforms";

export interface TransformSource {
  itemId: number;
  content: string;
  isRichText: boolean;
}

export interface PanelMessage {
  text: string;
  tone: "success" | "error";
}

export interface PasteTransformPanelProps {
  source: TransformSource | null;
  isBusy: boolean;
  message: PanelMessage | null;
  onClose(): void;
  onCopy(text: string): void;
  onPaste(text: string): void;
  onSave(text: string): void;
}

export function PasteTransformPanel({ source, isBusy, message, onClose, onCopy, onPaste, onSave }: PasteTransformPanelProps) {
  const [selected, setSelected] = useState<TransformId>(DEFAULT_TRANSFORM);
  const itemId = source?.itemId ?? null;
  useEffect(() => setSelected(DEFAULT_TRANSFORM), [itemId]);
  const result = useMemo(() => (source ? applyTransform(selected, source.content) : null), [source, selected]);
  if (!source || !result) return null;
  const text = result.ok ? result.text : "";
  const usable = result.ok && trimUnicode(text) !== "" && !isBusy;
  return (
    <div
      className="paste-transform-backdrop"
      onPointerDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <section
        className="paste-transform-panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby="paste-transform-title"
        data-no-drag=""
        onPointerDown={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            onClose();
          }
        }}
      >
        <header className="paste-transform-header">
          <h2 id="paste-transform-title">変換</h2>
          {source.isRichText && <span className="paste-transform-tag">プレーンテキスト</span>}
          <button type="button" className="paste-transform-close" aria-label="変換を閉じる" title="閉じる" onClick={onClose}>×</button>
        </header>
        <div className="paste-transform-options" role="group" aria-label="変換メニュー">
          {TRANSFORMS.map((t) => (
            <button
              key={t.id}
              type="button"
              className={t.id === selected ? "is-selected" : undefined}
              aria-pressed={t.id === selected}
              title={t.description}
              onClick={() => setSelected(t.id)}
            >
              {t.label}
            </button>
          ))}
        </div>
        <label className="paste-transform-result">
          <span>結果</span>
          <textarea readOnly rows={7} value={text} />
        </label>
        {!result.ok ? (
          <p className="paste-transform-message is-error" role="status">{result.message}</p>
        ) : (
          message && (
            <p className={`paste-transform-message is-${message.tone}`} role="status" aria-live="polite">{message.text}</p>
          )
        )}
        <footer className="paste-transform-actions">
          <button type="button" disabled={!usable} onClick={() => onCopy(text)}>コピー</button>
          <button type="button" disabled={!usable} onClick={() => onPaste(text)}>貼り付け</button>
          <button type="button" disabled={!usable} onClick={() => onSave(text)}>新しい履歴</button>
        </footer>
      </section>
    </div>
  );
}
