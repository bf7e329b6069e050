// The text popup's page: the whole text of a card, and an edit button that
// asks the main window to open its edit dialog.
import { type MouseEvent, type PointerEvent, useEffect, useRef, useState } from "react";
import { emitTo, listenOnCurrentWindow, type Unlisten } from "../app/events";
import { useStoredDocumentTheme } from "../theme/theme";
import { useBodyClass } from "./ownWindow";
import { TEXT_PREVIEW_READY, TEXT_PREVIEW_UPDATE, type TextPreviewPayload } from "./textPreview";

const toMain = (event: string, payload: unknown) => void emitTo("main", event, payload).catch(() => undefined);

export function TextPreviewWindow() {
  useBodyClass("text-preview-body");
  useStoredDocumentTheme();
  const [payload, setPayload] = useState<TextPreviewPayload | null>(null);
  const pressed = useRef(false);
  const payloadRef = useRef(payload);
  payloadRef.current = payload;

  useEffect(() => {
    const id = Number(new URLSearchParams(window.location.search).get("requestId"));
    let live = true;
    let unlisten: Unlisten | null = null;
    listenOnCurrentWindow<TextPreviewPayload | null>(TEXT_PREVIEW_UPDATE, (e) => {
      const p = e.payload;
      setPayload(p && typeof p.content === "string" ? p : null);
    })
      .then((u) => {
        if (!live) return u();
        unlisten = u;
        if (Number.isFinite(id) && id > 0) toMain(TEXT_PREVIEW_READY, { requestId: id });
      })
      .catch(() => undefined);
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);

  const edit = () => {
    const p = payloadRef.current;
    if (!p || p.itemId === null || p.content === null) return;
    toMain("marlovent-text-preview-edit-request", {
      requestId: p.requestId, itemId: p.itemId, content: p.content, isRichText: p.isRichText, monospace: p.monospace,
    });
  };
  const report = (event: string) => {
    const p = payloadRef.current;
    if (p) toMain(event, { requestId: p.requestId });
  };

  return (
    <aside
      className={`text-preview-window${payload?.monospace ? " text-preview-window-monospace" : ""}`}
      aria-label="テキストの全文プレビュー"
      onPointerEnter={() => report("marlovent-text-preview-pointer-enter")}
      onPointerLeave={() => report("marlovent-text-preview-pointer-leave")}
    >
      {payload && (
        <>
          <div className="text-preview-window-heading">
            <span>{payload.isRichText ? "書式付きテキスト" : "テキスト"}</span>
            <button
              type="button"
              className="text-preview-window-edit-button"
              data-no-drag=""
              onPointerDown={(e: PointerEvent) => {
                if (e.button !== 0) return;
                e.preventDefault();
                e.stopPropagation();
                pressed.current = true;
                edit();
              }}
              onClick={(e: MouseEvent) => {
                if (pressed.current) {
                  pressed.current = false;
                  return;
                }
                e.preventDefault();
                edit();
              }}
            >
              {payload.isRichText ? "プレーンテキストとして編集" : "編集"}
            </button>
          </div>
          <pre className="text-preview-window-content">{payload.content}</pre>
        </>
      )}
    </aside>
  );
}
