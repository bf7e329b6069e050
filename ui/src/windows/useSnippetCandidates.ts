// The main window passes every candidate update of the text expansion to
// the candidate popup; failures are ignored.
import { useEffect } from "react";
import { hostShell } from "./shell";
import { type CandidatesPayload, SnippetCandidatesSurface } from "./snippetCandidates";

let surface: SnippetCandidatesSurface | null = null;
export function snippetCandidatesSurface(): SnippetCandidatesSurface {
  return (surface ??= new SnippetCandidatesSurface(hostShell()));
}

export function useSnippetCandidates(): void {
  useEffect(() => {
    let live = true;
    let unlisten: (() => void) | null = null;
    hostShell()
      .listen<CandidatesPayload>("text-expansion-candidates-updated", (p) => {
        void snippetCandidatesSurface().show(p ?? { state: "none", prefix: "", selectedIndex: 0, candidates: [] }).catch(() => undefined);
      })
      .then((u) => (live ? (unlisten = u) : u()))
      .catch(() => undefined);
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);
}
