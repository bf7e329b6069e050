// The translation panel: the source beside the local model's result.
import { useEffect, useRef, useState } from "react";
import type { HistoryItem } from "../history/types";
import { needsLocalAiSetup, type TranslationJob, translationProgress } from "./translationJob";
import type { PanelMessage } from "./PasteTransformPanel";

const TARGETS = [
  { value: "japanese", label: "日本語" },
  { value: "english", label: "English" },
];

export interface LocalAiTranslationPanelProps {
  isOpen: boolean;
  item: HistoryItem | null;
  job: TranslationJob | null;
  isStarting: boolean;
  isActionBusy: boolean;
  message: PanelMessage | null;
  onClose(): void;
  onStart(targetLanguage: string): void;
  onCopy(): void;
  onPaste(): void;
  onSave(): void;
  // Leaves the panel for the local AI settings, where the runtime and the
  // model are downloaded.
  onOpenLocalAiSettings?(): void;
}

export function LocalAiTranslationPanel(props: LocalAiTranslationPanelProps) {
  const { isOpen, item, job, isStarting, isActionBusy, message } = props;
  const [target, setTarget] = useState("japanese");
  const onClose = useRef(props.onClose);
  onClose.current = props.onClose;
  useEffect(() => {
    if (!isOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      onClose.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [isOpen]);
  if (!isOpen || !item) return null;
  const source = job?.sourceText ?? item.content ?? "";
  const result = job?.translatedText ?? "";
  const working = isStarting || job?.phase === "running";
  const percent = job ? translationProgress(job) : 0;
  const ready = job?.phase === "completed" && result.trim() !== "" && !isActionBusy;
  return (
    <div className="local-ai-translation-backdrop" role="presentation" onPointerDown={(e) => e.target === e.currentTarget && props.onClose()}>
      <section className="local-ai-translation-panel" role="dialog" aria-modal="true" aria-labelledby="local-ai-translation-title" data-no-drag="">
        <header className="local-ai-translation-header">
          <div>
            <h2 id="local-ai-translation-title">翻訳</h2>
            <p>履歴本文は外部APIへ送信せず、ローカルのGemma 4で処理します。</p>
          </div>
          <button type="button" className="local-ai-translation-close" aria-label="閉じる" title="閉じる" onClick={props.onClose}>×</button>
        </header>
        <div className="local-ai-translation-toolbar">
          <div className="local-ai-translation-targets" role="group" aria-label="翻訳先">
            {TARGETS.map((t) => (
              <button key={t.value} type="button" className={t.value === target ? "is-selected" : undefined} disabled={working} onClick={() => setTarget(t.value)}>
                {t.label}
              </button>
            ))}
          </div>
          <button type="button" className="primary-button" disabled={working || source.trim() === ""} onClick={() => props.onStart(target)}>
            {working ? "翻訳中" : "翻訳する"}
          </button>
        </div>
        {job ? (
          <div className="local-ai-translation-progress" aria-live="polite">
            <div className="local-ai-translation-progress-track">
              <span style={{ width: `${percent}%` }} />
            </div>
            <span>
              {job.phase === "completed" ? "翻訳完了" : job.phase === "failed" ? "翻訳失敗" : `${job.chunksCompleted ?? 0} / ${job.chunksTotal ?? 0}`}
            </span>
          </div>
        ) : (
          <div />
        )}
        <div className="local-ai-translation-fields">
          <label>
            <span>原文</span>
            <textarea readOnly value={source} />
          </label>
          <label>
            <span>翻訳結果</span>
            <textarea readOnly value={result} placeholder={working ? "翻訳しています..." : "翻訳結果がここに表示されます"} />
          </label>
        </div>
        <div>
          {job?.errorMessage && <p className="local-ai-translation-message is-error" role="status">{job.errorMessage}</p>}
          {message && <p className={`local-ai-translation-message is-${message.tone}`} role="status" aria-live="polite">{message.text}</p>}
          {message && props.onOpenLocalAiSettings && needsLocalAiSetup(message.text) && (
            <button type="button" className="local-ai-translation-setup" onClick={props.onOpenLocalAiSettings}>
              ローカルAI設定を開く
            </button>
          )}
        </div>
        <footer className="local-ai-translation-actions">
          <button type="button" disabled={!ready} onClick={props.onCopy}>コピー</button>
          <button type="button" disabled={!ready} onClick={props.onPaste}>貼り付け</button>
          <button type="button" disabled={!ready} onClick={props.onSave}>履歴に保存</button>
        </footer>
      </section>
    </div>
  );
}
