// The candidate list's page: the snippets that match the typed trigger and
// the selection the back end moves. It has no pointer or key handling.
import { useEffect, useState } from "react";
import { listenOnCurrentWindow, type Unlisten } from "../app/events";
import { useStoredDocumentTheme } from "../theme/theme";
import { useBodyClass } from "./ownWindow";
import { type CandidatesPayload, parseCandidates, selectedRow, SNIPPET_CANDIDATES_UPDATE } from "./snippetCandidates";

const URL_ROWS = 10;

function fromUrl(): CandidatesPayload | null {
  try {
    return parseCandidates(JSON.parse(new URLSearchParams(window.location.search).get("payload") ?? ""), URL_ROWS);
  } catch {
    return null;
  }
}

export function SnippetCandidatesWindow() {
  useBodyClass("snippet-candidate-body");
  useStoredDocumentTheme();
  const [payload, setPayload] = useState<CandidatesPayload | null>(fromUrl);

  useEffect(() => {
    let live = true;
    let unlisten: Unlisten | null = null;
    listenOnCurrentWindow<unknown>(SNIPPET_CANDIDATES_UPDATE, (e) => setPayload(parseCandidates(e.payload)))
      .then((u) => (live ? (unlisten = u) : u()))
      .catch(() => undefined);
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);

  const list = payload?.candidates ?? [];
  const selected = payload ? selectedRow(payload) : 0;
  return (
    <div className="snippet-candidate-window" data-state={payload?.state ?? "none"} role="listbox" aria-label="Snippet candidates">
      {list.length > 0 && (
        <div className="snippet-candidate-list">
          {list.map((c, i) => {
            const exact = payload!.state === "exact" && c.trigger === payload!.prefix;
            const meta = c.category ?? c.description;
            return (
              <div
                key={`${c.snippetId}:${i}`}
                className={`snippet-candidate-row${i === selected ? " is-selected" : ""}${exact ? " is-exact" : ""}`}
                role="option"
                aria-selected={i === selected}
              >
                <span className="snippet-candidate-trigger">{c.trigger}</span>
                <span className="snippet-candidate-main">
                  <span className="snippet-candidate-heading">
                    <span className="snippet-candidate-title">{c.title}</span>
                    {meta && <span className="snippet-candidate-meta">{meta}</span>}
                  </span>
                  {c.preview && <span className="snippet-candidate-preview">{c.preview.trim()}</span>}
                </span>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
