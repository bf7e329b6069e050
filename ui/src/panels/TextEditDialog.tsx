// The inline text preview and the dialog that edits a text once, without
// touching the stored item, before copying, pasting or saving it.
import { useEffect, useRef, useState } from "react";
import type { EditSource, PreviewPlacement } from "./textPlacement";
import type { PanelMessage } from "./PasteTransformPanel";

export interface TextQuickPreviewProps {
  content: string;
  isRichText: boolean;
  monospace: boolean;
  placement: PreviewPlacement;
  onPointerEnter(): void;
  onPointerLeave(): void;
  onEdit(): void;
}

export function TextQuickPreview({ content, isRichText, monospace, placement, onPointerEnter, onPointerLeave, onEdit }: TextQuickPreviewProps) {
  const px = (v: number) => `${Math.round(v)}px`;
  return (
    <aside
      className={`text-quick-preview${monospace ? " text-quick-preview-monospace" : ""}`}
      data-placement={placement.side}
      aria-label="テキストの全文プレビュー"
      style={{
        ["--text-quick-preview-top" as string]: px(placement.top),
        ["--text-quick-preview-left" as string]: px(placement.left),
        ["--text-quick-preview-width" as string]: px(placement.width),
        ["--text-quick-preview-max-height" as string]: px(placement.maxHeight),
      }}
      onPointerEnter={onPointerEnter}
      onPointerLeave={onPointerLeave}
    >
      <div className="text-quick-preview-header">
        <span>{isRichText ? "書式付きテキスト" : "テキスト"}</span>
        <button
          type="button"
          className="text-quick-preview-edit-button"
          data-no-drag=""
          onPointerDown={(e) => e.stopPropagation()}
          onClick={(e) => {
            e.preventDefault();
            onEdit();
          }}
        >
          {isRichText ? "プレーンテキストとして編集" : "編集"}
        </button>
      </div>
      <pre className="text-quick-preview-text">{content}</pre>
    </aside>
  );
}

export interface TextEditDialogProps {
  source: EditSource | null;
  isBusy: boolean;
  message: PanelMessage | null;
  onClose(): void;
  onCopy(text: string): void;
  onPaste(text: string): void;
  onSave(text: string): void;
  // The browser's confirmation box unless a test gives one.
  confirm?: (message: string) => boolean;
}

export const DISCARD_QUESTION = "編集内容を破棄して閉じますか？";

export function TextEditDialog({ source, isBusy, message, onClose, onCopy, onPaste, onSave, confirm }: TextEditDialogProps) {
  const [text, setText] = useState(source?.content ?? "");
  const areaRef = useRef<HTMLTextAreaElement | null>(null);
  useEffect(() => {
    setText(source?.content ?? "");
    if (!source) return;
    const frame = requestAnimationFrame(() => {
      areaRef.current?.focus();
      areaRef.current?.select();
    });
    return () => cancelAnimationFrame(frame);
  }, [source]);
  if (!source) return null;
  const usable = text.trim() !== "";
  const changed = text !== source.content;
  const tryClose = () => {
    if (changed && !(confirm ?? ((m: string) => window.confirm(m)))(DISCARD_QUESTION)) return;
    onClose();
  };
  const title = source.isRichText ? "プレーンテキストとして編集" : "テキストを編集";
  const enabled = usable && !isBusy;
  return (
    <div className="text-preview-edit-backdrop" role="presentation" onPointerDown={(e) => e.target === e.currentTarget && tryClose()}>
      <section
        className="text-preview-edit-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="text-preview-edit-title"
        data-no-drag=""
        onPointerDown={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            tryClose();
          } else if (e.key === "Enter" && e.ctrlKey && enabled) {
            e.preventDefault();
            e.stopPropagation();
            onPaste(text);
          }
        }}
      >
        <header className="text-preview-edit-header">
          <div>
            <h2 id="text-preview-edit-title">{title}</h2>
            <p>元の履歴は上書きせず、編集後の本文だけを再利用します。</p>
          </div>
          <button type="button" className="text-preview-edit-close" aria-label="閉じる" title="閉じる" onClick={tryClose}>×</button>
        </header>
        <label className="text-preview-edit-field">
          <span className="visually-hidden">{title}</span>
          <textarea ref={areaRef} className={source.monospace ? "is-monospace" : undefined} value={text} onChange={(e) => setText(e.target.value)} />
        </label>
        {source.isRichText && <p className="text-preview-edit-note">書式付きテキストはMVPではプレーンテキストとして扱います。</p>}
        {message && <p className={`text-preview-edit-message is-${message.tone}`} role="status" aria-live="polite">{message.text}</p>}
        <footer className="text-preview-edit-actions">
          <button type="button" disabled={!enabled} onClick={() => onCopy(text)}>編集後をコピー</button>
          <button type="button" disabled={!enabled} onClick={() => onPaste(text)}>編集後を貼り付け</button>
          <button type="button" disabled={!enabled} onClick={() => onSave(text)}>新しい履歴として保存</button>
          <button type="button" disabled={isBusy} onClick={tryClose}>キャンセル</button>
        </footer>
      </section>
    </div>
  );
}
