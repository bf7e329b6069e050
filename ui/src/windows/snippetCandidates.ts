// The snippet candidate popup under the caret of the field a trigger is
// typed in (beside the pointer where the back end knows no caret). It only
// shows; the back end moves the selection.
import { query } from "./ownWindow";
import { monitorFor, type PopupShell, popupOptions, popupTraits, settled, workAreaLogical } from "./shell";

export const SNIPPET_CANDIDATES_LABEL = "marlovent-snippet-candidates";
export const SNIPPET_CANDIDATES_UPDATE = "marlovent-snippet-candidates-update";

export type CandidateState = "none" | "prefix" | "exact" | "invalid";
export interface TextExpansionCandidate {
  snippetId: number;
  trigger: string;
  title: string;
  category: string | null;
  description: string | null;
  preview: string | null;
}
// The caret of the focused field, in physical screen pixels.
export interface CaretBox {
  x: number;
  y: number;
  width: number;
  height: number;
}
export interface CandidatesPayload {
  state: CandidateState;
  prefix: string;
  selectedIndex: number;
  candidates: TextExpansionCandidate[];
  caret?: CaretBox;
  requestId?: number;
}

const WIDTH = 324;
const MAX_ROWS = 10;
const ROW = 40;
const ROW_WITH_PREVIEW = 54;
const PADDING = 16;
const EDGE = 10;
const RIGHT_OF_POINTER = 14;
const BELOW_POINTER = 18;
const BESIDE_CARET = 4;
const CREATE_WAIT_MS = 300;

const blank = (v: unknown) => typeof v !== "string" || v.trim() === "";

export function candidatesSize(candidates: readonly TextExpansionCandidate[]) {
  const rows = Math.min(MAX_ROWS, Math.max(1, candidates.length));
  const row = candidates.some((c) => !blank(c.preview)) ? ROW_WITH_PREVIEW : ROW;
  return { width: WIDTH, height: PADDING + rows * row };
}

type Area = { left: number; top: number; width: number; height: number };

// Left edge at `x`, top at `below` where the list fits under it, else its
// bottom at `above`; inside the work area by EDGE either way.
function placed(x: number, below: number, above: number, area: Area, height: number) {
  const right = area.left + area.width;
  const bottom = area.top + area.height;
  const minX = area.left + EDGE;
  const left = Math.min(Math.max(x, minX), Math.max(minX, right - WIDTH - EDGE));
  const lowest = bottom - height - EDGE;
  const raw = below <= lowest ? below : above - height;
  const minY = area.top + EDGE;
  return { x: left, y: Math.min(Math.max(raw, minY), Math.max(minY, lowest)) };
}

export function candidatesPosition(point: { x: number; y: number }, area: Area, height: number) {
  return placed(point.x + RIGHT_OF_POINTER, point.y + BELOW_POINTER, point.y - BELOW_POINTER, area, height);
}

// Under the caret, its left edges lined up with it (logical pixels).
export function candidatesAtCaret(caret: CaretBox, area: Area, height: number) {
  return placed(caret.x, caret.y + caret.height + BESIDE_CARET, caret.y - BESIDE_CARET, area, height);
}

const validCaret = (c: unknown): c is CaretBox => {
  if (!c || typeof c !== "object") return false;
  const r = c as Record<string, unknown>;
  return [r.x, r.y, r.width, r.height].every((v) => typeof v === "number" && Number.isFinite(v)) && (r.height as number) > 0;
};

export class SnippetCandidatesSurface {
  private counter = 0;

  constructor(private readonly shell: PopupShell) {}

  get requestId(): number {
    return this.counter;
  }

  async show(payload: CandidatesPayload): Promise<void> {
    if (payload.state === "none" || payload.state === "invalid" || !payload.candidates?.length) {
      await this.hide();
      return;
    }
    const popupPayload: CandidatesPayload = { ...payload, requestId: ++this.counter };
    const size = candidatesSize(payload.candidates);
    const caret = validCaret(payload.caret) ? payload.caret : null;
    const mouse = caret ? null : await settled(this.shell.cursorPosition());
    const anchor = caret ?? mouse;
    const self = await settled(this.shell.self());
    const monitor = anchor && self ? await monitorFor(this.shell, self, anchor.x, anchor.y)
      : (self ? await settled(self.currentMonitor()) : null) ?? (await settled(this.shell.primaryMonitor()));
    const { rect: area, scale } = workAreaLogical(monitor, this.shell);
    const point = mouse ? { x: mouse.x / scale, y: mouse.y / scale } : { x: area.left + EDGE, y: area.top + EDGE };
    const { x, y } = caret
      ? candidatesAtCaret({ x: caret.x / scale, y: caret.y / scale, width: caret.width / scale, height: caret.height / scale }, area, size.height)
      : candidatesPosition(point, area, size.height);
    const rect = { x, y, ...size };
    let popup = await settled(this.shell.find(SNIPPET_CANDIDATES_LABEL));
    if (!popup) {
      const url = query({ preview: "snippet-candidates", payload: JSON.stringify(popupPayload) });
      popup = await this.shell.create(SNIPPET_CANDIDATES_LABEL, popupOptions(url, rect), CREATE_WAIT_MS);
      if (!popup) return;
    }
    await Promise.all([
      popup.setPosition({ type: "Logical", x: Math.round(x), y: Math.round(y) }).catch(() => undefined),
      popup.setSize({ type: "Logical", width: size.width, height: size.height }).catch(() => undefined),
      popupTraits(popup),
    ]);
    await this.shell.emitTo(SNIPPET_CANDIDATES_LABEL, SNIPPET_CANDIDATES_UPDATE, popupPayload).catch(() => undefined);
    await popup.show().catch(() => undefined);
  }

  async hide(): Promise<void> {
    const popup = await settled(this.shell.find(SNIPPET_CANDIDATES_LABEL));
    if (!popup) return;
    await this.shell.emitTo(SNIPPET_CANDIDATES_LABEL, SNIPPET_CANDIDATES_UPDATE, {
      requestId: this.counter, state: "none", prefix: "", selectedIndex: 0, candidates: [],
    }).catch(() => undefined);
    await popup.hide().catch(() => undefined);
  }
}

const STATES: CandidateState[] = ["none", "prefix", "exact", "invalid"];

// The view's reading of a payload (from its URL or an update).
export function parseCandidates(value: unknown, keep = Infinity): CandidatesPayload | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (typeof v.requestId !== "number" || !STATES.includes(v.state as CandidateState) || typeof v.prefix !== "string" || !Array.isArray(v.candidates)) return null;
  const candidates: TextExpansionCandidate[] = [];
  for (const c of v.candidates) {
    if (!c || typeof c !== "object") continue;
    const r = c as Record<string, unknown>;
    if (typeof r.snippetId !== "number" || typeof r.trigger !== "string" || typeof r.title !== "string") continue;
    candidates.push({
      snippetId: r.snippetId,
      trigger: r.trigger,
      title: r.title,
      category: typeof r.category === "string" ? r.category : null,
      description: typeof r.description === "string" ? r.description : null,
      preview: typeof r.preview === "string" && r.preview.trim() !== "" ? r.preview : null,
    });
  }
  return {
    requestId: v.requestId,
    state: v.state as CandidateState,
    prefix: v.prefix,
    selectedIndex: typeof v.selectedIndex === "number" && Number.isFinite(v.selectedIndex) ? Math.max(0, Math.floor(v.selectedIndex)) : 0,
    candidates: candidates.slice(0, keep),
  };
}

export function selectedRow(payload: CandidatesPayload): number {
  return Math.min(Math.max(0, payload.selectedIndex ?? 0), Math.max(0, payload.candidates.length - 1));
}
