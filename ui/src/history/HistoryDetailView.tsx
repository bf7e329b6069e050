// The detail view of one history item: its warning, metadata, local AI
// classification and, by kind, the full text, formats, image with OCR text
// or file list. Every action is a callback of the main window.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { getClipboardItemDetail } from "../app/commands";
import { perfTrace } from "../app/perf";
import type { ActionStatus } from "./actionStatus";
import {
  deleteConfirmText,
  formatDateTime,
  formatJsonText,
  isEditableOrInteractive,
  isJsonLike,
  itemFromDetail,
  kindLabel,
  localAiClassification,
  localAiStatusText,
  mergeItemIntoDetail,
} from "./detailModel";
import { formatByteSize, lastPathSegment, utf8Length } from "./formatting";
import {
  confirmPrivacyRiskAction,
  detectTechnicalContent,
  isSecretLikeItem,
  itemDisplayContent,
  itemDisplayPlainText,
  toAssetUrl,
} from "./itemContent";
import type { HistoryItem, HistoryItemDetail } from "./types";

type Callback = (item: HistoryItem) => unknown;

export interface HistoryDetailViewProps {
  itemId: number;
  disabledItemId: number | null;
  actionMessage: ActionStatus | null;
  onBack(): void;
  onCopyItem: Callback;
  onPasteItem: Callback;
  onCopyItemAsPlainText: Callback;
  onPasteItemAsPlainText: Callback;
  onTransformItem: Callback;
  onCopyFilePaths: Callback;
  onOpenFileLocation: Callback;
  onCopyImageOcrText: Callback;
  onSaveImageOcrText: Callback;
  onRunImageOcr(item: HistoryItem): Promise<HistoryItem | null>;
  onTogglePinItem(item: HistoryItem): Promise<HistoryItem | null>;
  onDeleteItem(item: HistoryItem): Promise<boolean>;
  onQueueLocalAiAnalysis?: (item: HistoryItem, options: { force: boolean }) => Promise<boolean>;
  // The privacy confirmation; the window's confirm box unless a test gives one.
  confirm?: (message: string) => boolean;
}

const BACK_CLICK_MS = 700;

function errorText(error: unknown, fallback: string): string {
  return typeof error === "string" && error.length > 0 ? error : fallback;
}

function Section({ className, title, actions, children }: { className?: string; title: ReactNode; actions?: ReactNode; children: ReactNode }) {
  return (
    <section className={`history-detail-section${className ? ` ${className}` : ""}`}>
      <div className="history-detail-section-header">
        <h3>{title}</h3>
        {actions}
      </div>
      {children}
    </section>
  );
}

function MetaList({ rows, className = "history-detail-meta" }: { rows: [string, ReactNode][]; className?: string }) {
  return (
    <dl className={className}>
      {rows.map(([label, value]) => (
        <div key={label} className="history-detail-meta-row">
          <dt>{label}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

function FullText({ title, text }: { title: string; text: string }) {
  const json = isJsonLike(text);
  const [formatted, setFormatted] = useState(false);
  const shown = json && formatted ? formatJsonText(text) : text;
  const mono = json || detectTechnicalContent(text).monospace;
  return (
    <Section
      className="history-detail-text-section"
      title={title}
      actions={
        json && (
          <button type="button" className="history-detail-subtle-button" data-no-drag="" onClick={() => setFormatted((f) => !f)}>
            {formatted ? "元の表示" : "整形表示"}
          </button>
        )
      }
    >
      <textarea
        className={`history-detail-textarea${mono ? " history-detail-textarea-monospace" : ""}`}
        readOnly
        spellCheck={false}
        value={shown}
        aria-label={title}
      />
    </Section>
  );
}

function DetailImage({ path }: { path: string | null | undefined }) {
  const url = toAssetUrl(path);
  const [failed, setFailed] = useState(false);
  return (
    <div className="history-image-detail-frame">
      {url && !failed ? (
        <img src={url} alt="" draggable={false} decoding="async" onError={() => setFailed(true)} />
      ) : (
        <div className="history-detail-inline-error" role="status">画像ファイルが見つかりませんでした</div>
      )}
    </div>
  );
}

function detailMetaRows(shown: HistoryItemDetail): [string, ReactNode][] {
  const kind = shown.itemKind;
  const files = shown.files ?? [];
  const pinned = Boolean(shown.pinnedAt);
  const rows: [string, ReactNode][] = [
    ["種類", kindLabel(kind)],
    ["作成日時", formatDateTime(shown.createdAt)],
    ["最終コピー日時", formatDateTime(shown.lastCopiedAt)],
    ["ピン留め状態", pinned ? "ピン留め済み" : "なし"],
  ];
  const app = (shown.sourceAppLabel ?? "").trim();
  if (app !== "") {
    rows.push(["Source app", app]);
    rows.push(["App profile", shown.sourceAppPrivate ? "Private" : "Normal"]);
  }
  if (kind === "image") {
    const w = shown.image?.width;
    const h = shown.image?.height;
    rows.push(["画像サイズ", typeof w === "number" && typeof h === "number" ? `${w} x ${h}px` : "-"]);
    rows.push(["画像容量", formatByteSize(shown.image?.byteSize) ?? "-"]);
  } else if (kind === "file") {
    rows.push(["件数", `${files.length}件`]);
  } else {
    const text = kind === "rich_text" ? shown.richText?.plainText ?? shown.content : shown.content;
    rows.push(["文字数", `${text.length}文字`]);
    rows.push([kind === "rich_text" ? "プレーンテキスト容量" : "容量", formatByteSize(utf8Length(text)) ?? "-"]);
  }
  return rows;
}

function SensitiveSection({ detail, revealed, onReveal }: { detail: HistoryItemDetail; revealed: boolean; onReveal(): void }) {
  return (
    <section className="history-detail-section sensitive-detail-section">
      <div className="history-detail-section-header">
        <h3>機密情報候補</h3>
      </div>
      <p>
        {detail.privacyRiskReason} として検出されました。
        {detail.privacyMasked && !revealed ? "内容は隠して表示しています。" : "操作前に確認してください。"}
      </p>
      {detail.privacyMasked && !revealed && (
        <button type="button" className="history-detail-subtle-button" data-no-drag="" onClick={onReveal}>内容を表示</button>
      )}
    </section>
  );
}

function LocalAiSection({ shown, busy, onAnalyse }: { shown: HistoryItemDetail; busy: boolean; onAnalyse?: () => void }) {
  const classification = localAiClassification(shown);
  return (
    <Section
      className="history-detail-local-ai-section"
      title="AI分類"
      actions={
        onAnalyse && (
          <button type="button" className="history-detail-subtle-button" disabled={busy} onClick={onAnalyse}>
            {classification ? "再分析" : "分析"}
          </button>
        )
      }
    >
      {classification ? (
        <MetaList
          className="history-detail-local-ai-grid"
          rows={[
            ...(classification.label ? ([["分類", classification.label]] as [string, ReactNode][]) : []),
            ...(classification.summary ? ([["要約", classification.summary]] as [string, ReactNode][]) : []),
            ...(classification.keywords.length > 0
              ? ([[
                  "キーワード",
                  <span className="history-detail-local-ai-keywords">
                    {classification.keywords.map((k, i) => <span key={i}>{k}</span>)}
                  </span>,
                ]] as [string, ReactNode][])
              : []),
            ["状態", localAiStatusText(shown.localAiStatus)],
          ]}
        />
      ) : (
        <p className="history-detail-muted-label">{localAiStatusText(shown.localAiStatus)}</p>
      )}
    </Section>
  );
}

function RichTextSections({ shown }: { shown: HistoryItemDetail }) {
  return (
    <>
      <Section className="history-detail-format-section" title="形式">
        <MetaList
          className="history-detail-format-grid"
          rows={[
            ["HTML", shown.richText?.hasHtml ? "あり" : "なし"],
            ["HTMLサイズ", formatByteSize(shown.richText?.htmlByteSize) ?? "-"],
            ["RTF", shown.richText?.hasRtf ? "あり" : "なし"],
            ["RTFサイズ", formatByteSize(shown.richText?.rtfByteSize) ?? "-"],
          ]}
        />
      </Section>
      <FullText title="プレーンテキスト全文" text={shown.richText?.plainText ?? shown.content} />
    </>
  );
}

function ImageSections(props: { shown: HistoryItemDetail; busy: boolean; onExtract(): void; onCopyText(): void; onSaveText(): void }) {
  const { shown, busy, onExtract, onCopyText, onSaveText } = props;
  const ocrText = (shown.ocrText ?? "").trim();
  return (
    <>
      <Section className="history-image-detail-section" title="画像プレビュー" actions={<span className="history-detail-muted-label">ローカル保存画像</span>}>
        <DetailImage path={shown.image?.filePath} />
      </Section>
      <Section
        className="history-detail-ocr-section"
        title="OCRテキスト"
        actions={
          <div className="history-detail-ocr-actions">
            <button type="button" className="history-detail-subtle-button" data-no-drag="" disabled={busy} onClick={onExtract}>抽出</button>
            {ocrText !== "" && (
              <>
                <button type="button" className="history-detail-subtle-button" data-no-drag="" disabled={busy} onClick={onCopyText}>コピー</button>
                <button type="button" className="history-detail-subtle-button" data-no-drag="" disabled={busy} onClick={onSaveText}>履歴に保存</button>
              </>
            )}
          </div>
        }
      >
        {ocrText !== "" ? (
          <pre className="history-detail-ocr-text">{shown.ocrText}</pre>
        ) : shown.ocrStatus === "failed" && (shown.ocrError ?? "") !== "" ? (
          <div className="history-detail-inline-error" role="status">{shown.ocrError}</div>
        ) : (
          <p className="history-detail-muted-label">未抽出</p>
        )}
      </Section>
    </>
  );
}

function FileSection({ files }: { files: NonNullable<HistoryItemDetail["files"]> }) {
  return (
    <Section className="history-file-detail-section" title={`${files.length}件のファイル`}>
      {files.length === 0 ? (
        <div className="history-detail-inline-error" role="status">保存されたファイル情報がありません</div>
      ) : (
        <ol className="history-file-detail-list">
          {files.map((f) => (
            <li key={f.id} className="history-file-detail-item">
              <div className="history-file-detail-name">{f.fileName || lastPathSegment(f.filePath)}</div>
              <div className="history-file-detail-path">{f.filePath}</div>
              <div className="history-file-detail-meta">
                <span>種類: {f.isDirectory ? "フォルダ" : "ファイル"}</span>
                <span>拡張子: {f.extension || "-"}</span>
                <span>サイズ: {formatByteSize(f.sizeBytes) ?? "-"}</span>
                <span>存在: {f.existsAtLastCheck === true ? "あり" : f.existsAtLastCheck === false ? "欠落" : "未確認"}</span>
              </div>
            </li>
          ))}
        </ol>
      )}
    </Section>
  );
}

export function HistoryDetailView(props: HistoryDetailViewProps) {
  const { itemId, disabledItemId, actionMessage } = props;
  const [detail, setDetail] = useState<HistoryItemDetail | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  const [revealed, setRevealed] = useState(false);
  const moreRef = useRef<HTMLDetailsElement | null>(null);
  const backPress = useRef<{ pointer: number | null; handled: boolean; deadline: number }>({ pointer: null, handled: false, deadline: 0 });
  const current = useRef(itemId);
  current.current = itemId;
  const propsRef = useRef(props);
  propsRef.current = props;

  const load = useCallback(async (id: number, fallback: string) => {
    const span = perfTrace.start("HistoryDetailView load");
    try {
      const answer = await getClipboardItemDetail(id);
      if (current.current !== id) return;
      setDetail(answer);
      setLoadError(null);
      span.finish({ itemKind: answer.itemKind, fileCount: (answer.files ?? []).length });
    } catch (error) {
      if (current.current !== id) return;
      setDetail(null);
      setLoadError(errorText(error, fallback));
      span.finish({ error: true });
    } finally {
      if (current.current === id) setLoading(false);
    }
  }, []);

  useEffect(() => {
    setDetail(null);
    setLoadError(null);
    setLoading(true);
    setConfirmingDelete(false);
    setRevealed(false);
    void load(itemId, "履歴が見つかりませんでした");
  }, [itemId, load]);

  const busy = disabledItemId !== null && disabledItemId !== undefined;
  const closeMenu = () => {
    if (moreRef.current) moreRef.current.open = false;
  };
  const goBack = useCallback(() => {
    if (moreRef.current) moreRef.current.open = false;
    setConfirmingDelete(false);
    propsRef.current.onBack();
  }, []);

  // Keys on the window, capture phase.
  const state = useRef({ confirmingDelete, loaded: detail !== null, busy });
  state.current = { confirmingDelete, loaded: detail !== null, busy };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      const s = state.current;
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        if (s.confirmingDelete) setConfirmingDelete(false);
        else goBack();
      } else if (e.key === "Backspace" && !isEditableOrInteractive(e.target)) {
        e.preventDefault();
        e.stopPropagation();
        goBack();
      } else if (e.key === "Delete" && s.loaded && !isEditableOrInteractive(e.target)) {
        e.preventDefault();
        e.stopPropagation();
        if (!s.busy) {
          if (moreRef.current) moreRef.current.open = false;
          setConfirmingDelete(true);
        }
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [goBack]);

  const shown: HistoryItemDetail | null = detail
    ? {
        ...detail,
        content: itemDisplayContent(detail, revealed),
        richText: detail.richText ? { ...detail.richText, plainText: itemDisplayPlainText(detail, revealed) } : detail.richText,
      }
    : null;
  const item = detail ? itemFromDetail(detail) : null;

  const run = (action: (item: HistoryItem) => unknown, close = true) => () => {
    if (!item || busy) return;
    if (close) closeMenu();
    void action(item);
  };
  const runMerging = (action: (item: HistoryItem) => Promise<HistoryItem | null>) => () => {
    if (!item || busy) return;
    closeMenu();
    void action(item).then((updated) => {
      if (updated && current.current === item.id) setDetail((d) => (d ? mergeItemIntoDetail(d, updated) : d));
    });
  };
  const analyse = () => {
    const queue = props.onQueueLocalAiAnalysis;
    if (!item || busy || !queue) return;
    closeMenu();
    void queue(item, { force: true }).then((ok) => {
      if (ok === false) return;
      void load(item.id, "AI分類の結果を読み込めませんでした");
    });
  };
  const reveal = () => {
    if (!detail) return;
    if (confirmPrivacyRiskAction(detail, "reveal", props.confirm)) setRevealed(true);
  };
  const confirmDelete = () => {
    if (!item || busy) return;
    void props.onDeleteItem(item).then((deleted) => {
      if (deleted !== false) props.onBack();
    });
  };

  const onBackPointerDown = (e: React.PointerEvent<HTMLButtonElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    backPress.current = { pointer: e.pointerId, handled: false, deadline: Date.now() + BACK_CLICK_MS };
  };
  const onBackPointerUp = (e: React.PointerEvent<HTMLButtonElement>) => {
    if (backPress.current.pointer !== e.pointerId) return;
    e.preventDefault();
    e.stopPropagation();
    e.currentTarget.releasePointerCapture?.(e.pointerId);
    backPress.current.pointer = null;
    backPress.current.handled = true;
    goBack();
  };
  const onBackPointerCancel = (e: React.PointerEvent<HTMLButtonElement>) => {
    if (backPress.current.pointer !== e.pointerId) return;
    backPress.current.pointer = null;
    backPress.current.handled = false;
  };
  const onBackClick = (e: React.MouseEvent<HTMLButtonElement>) => {
    e.preventDefault();
    e.stopPropagation();
    const press = backPress.current;
    if (press.handled && Date.now() < press.deadline) {
      press.handled = false;
      press.deadline = 0;
      return;
    }
    goBack();
  };

  const kind = shown?.itemKind ?? "text";
  const files = shown?.files ?? [];
  const ocrText = (shown?.ocrText ?? "").trim();
  const pinned = Boolean(shown?.pinnedAt);

  const menuButton = (label: string, onClick: () => void, danger = false) => (
    <button key={label} type="button" className={danger ? "history-detail-more-danger" : undefined} disabled={busy} onClick={onClick}>
      {label}
    </button>
  );

  return (
    <section className="history-detail-view" aria-label="履歴詳細">
      <header className="history-detail-header">
        <button
          type="button"
          className="history-detail-back-button"
          data-no-drag=""
          title="履歴一覧へ戻る"
          data-tooltip="履歴一覧へ戻る"
          onPointerDown={onBackPointerDown}
          onPointerUp={onBackPointerUp}
          onPointerCancel={onBackPointerCancel}
          onClick={onBackClick}
        >
          <span aria-hidden="true">←</span>
          戻る
        </button>
        <h2>履歴詳細</h2>
        {shown && (
          <div className="history-detail-actions" data-no-drag="">
            <button type="button" className="history-detail-primary-button" disabled={busy} onClick={run(props.onCopyItem, false)}>コピー</button>
            <button type="button" className="history-detail-primary-button" disabled={busy} onClick={run(props.onPasteItem, false)}>貼り付け</button>
            <details className="history-detail-more" ref={moreRef}>
              <summary aria-label="その他の操作" title="その他の操作" data-tooltip="その他の操作" data-tooltip-placement="left">…</summary>
              <div className="history-detail-more-menu">
                {kind === "rich_text" && menuButton("プレーンテキストとしてコピー", run(props.onCopyItemAsPlainText))}
                {kind === "rich_text" && menuButton("プレーンテキストで貼り付け", run(props.onPasteItemAsPlainText))}
                {(kind === "text" || kind === "rich_text") && menuButton("変換", run(props.onTransformItem))}
                {kind === "file" && menuButton(files.length > 1 ? "親フォルダを開く" : "ファイルの場所を開く", run(props.onOpenFileLocation))}
                {kind === "file" && menuButton(files.length > 1 ? "パス一覧をコピー" : "パスをコピー", run(props.onCopyFilePaths))}
                {kind === "image" && menuButton("OCRテキストを抽出", runMerging(props.onRunImageOcr))}
                {kind === "image" && ocrText !== "" && menuButton("OCRテキストをコピー", run(props.onCopyImageOcrText))}
                {kind === "image" && ocrText !== "" && menuButton("OCRテキストを履歴に保存", run(props.onSaveImageOcrText))}
                {menuButton(pinned ? "ピン留め解除" : "ピン留め", runMerging(props.onTogglePinItem))}
                {menuButton("削除", () => {
                  if (busy) return;
                  closeMenu();
                  setConfirmingDelete(true);
                }, true)}
              </div>
            </details>
          </div>
        )}
      </header>
      {loading ? (
        <div className="history-detail-message" role="status">詳細を読み込み中</div>
      ) : loadError !== null || !shown || !detail ? (
        <div className="history-detail-message" role="status">
          {loadError ?? "履歴が見つかりませんでした"}
          <button type="button" data-no-drag="" onClick={goBack}>履歴一覧へ戻る</button>
        </div>
      ) : (
        <div className="history-detail-scroll">
          {isSecretLikeItem(detail) && <SensitiveSection detail={detail} revealed={revealed} onReveal={reveal} />}
          <Section className="history-detail-meta-section" title="メタデータ">
            <MetaList rows={detailMetaRows(shown)} />
          </Section>
          <LocalAiSection shown={shown} busy={busy} onAnalyse={props.onQueueLocalAiAnalysis ? analyse : undefined} />
          {kind === "rich_text" && <RichTextSections shown={shown} />}
          {kind === "image" && (
            <ImageSections
              shown={shown}
              busy={busy}
              onExtract={runMerging(props.onRunImageOcr)}
              onCopyText={run(props.onCopyImageOcrText)}
              onSaveText={run(props.onSaveImageOcrText)}
            />
          )}
          {kind === "file" && <FileSection files={files} />}
          {kind !== "rich_text" && kind !== "image" && kind !== "file" && <FullText title="全文" text={shown.content} />}
        </div>
      )}
      {confirmingDelete && shown && (
        <div className="history-detail-delete-confirm" role="alertdialog" aria-label="削除の確認">
          <p>{deleteConfirmText(kind)}</p>
          <div className="history-detail-delete-actions">
            <button type="button" data-no-drag="" onClick={() => setConfirmingDelete(false)}>キャンセル</button>
            <button type="button" className="history-detail-delete-button" data-no-drag="" disabled={busy} onClick={confirmDelete}>削除</button>
          </div>
        </div>
      )}
      {actionMessage && (
        <div className={`history-action-status history-detail-action-status history-action-status-${actionMessage.tone}`} role="status" aria-live="polite">
          {actionMessage.text}
        </div>
      )}
    </section>
  );
}
