// The body of a history card by the item's kind: text, rich text and files
// (an image's is in CardImage), and the marks a card wears.
import { cardText, type ContentBadge, type FileSummary, pasteQueueBadgeText } from "./cardModel";
import { FileKindIcon } from "./icons";

export function TextCardBody({ text, monospace }: { text: string; monospace: boolean }) {
  return <div className={`clipboard-card-content${monospace ? " technical-content" : ""}`}>{cardText(text)}</div>;
}

export function RichTextCardBody({ text, monospace }: { text: string; monospace: boolean }) {
  return (
    <div className="clipboard-card-rich-text-content">
      <TextCardBody text={text} monospace={monospace} />
    </div>
  );
}

export function RichTextMark() {
  return (
    <span className="rich-text-format-mark" title="書式付きテキスト" data-tooltip="書式付きテキスト" data-tooltip-placement="left" aria-hidden="true">
      Aa
    </span>
  );
}

export function FileCardBody({ files }: { files: FileSummary }) {
  return (
    <div className="clipboard-card-file-summary">
      <div className="clipboard-card-file-title">
        <span className="clipboard-card-file-icon" aria-hidden="true" data-icon={files.icon}><FileKindIcon icon={files.icon} /></span>
        <span className="clipboard-card-file-name">{files.title}</span>
      </div>
      <div className="clipboard-card-file-detail">{files.detail}</div>
      {files.warning && <div className="clipboard-card-file-warning">{files.warning}</div>}
    </div>
  );
}

// The pin, the paste-queue order, OCR text and the content's kind.
export function CardMarks(props: {
  pinned: boolean;
  pasteQueueBadge?: { order: number; count: number } | null;
  hasOcr: boolean;
  badge: ContentBadge | null;
}) {
  const { pinned, hasOcr, badge } = props;
  const queue = props.pasteQueueBadge ? pasteQueueBadgeText(props.pasteQueueBadge) : null;
  return (
    <>
      {pinned && (
        <span className="clipboard-card-pin-indicator" role="img" aria-label="ピン留め済み" title="ピン留め済み"
          data-tooltip="ピン留め済み" data-tooltip-placement="right" />
      )}
      {queue && (
        <span className="clipboard-card-paste-queue-badge" aria-label={queue.title} title={queue.title} data-tooltip={queue.title}>
          {queue.text}
        </span>
      )}
      {hasOcr && <span className="ocr-card-badge" title="OCRテキストあり" aria-label="OCRテキストあり">OCR</span>}
      {badge && (
        <span className={`content-type-badge content-type-badge-${badge.kind}`} title={badge.title} data-tooltip={badge.title}
          data-tooltip-placement="left" data-no-drag="">
          {badge.kind === "color" && <span className="content-type-color-swatch" style={{ background: badge.color }} />}
          {badge.label}
        </span>
      )}
    </>
  );
}
