// The library's data as rows: entries of snippets, saved items and
// suggestions, the sections that show them, the search over them, and the
// window's stored geometry. No React and no host here.
import type { Snippet, CollectionBoard, CollectionItem } from "../app/records.generated";
import type { SnippetSuggestion } from "../app/records.generated";
export type { SnippetSuggestion };
export type { Snippet, CollectionBoard, CollectionItem };

export type EntryKind = "snippet" | "collection" | "suggestion";
export interface LibraryEntry {
  id: string;
  kind: EntryKind;
  title: string;
  preview: string;
  badge: string;
  meta: string;
  usedAt: string | null;
  snippet?: Snippet;
  collection?: CollectionItem;
  suggestion?: SnippetSuggestion;
}

export type Section = "all" | "snippets" | "saved" | "images" | "files" | "suggestions" | "recent";
export const SECTIONS: Section[] = ["all", "snippets", "saved", "images", "files", "suggestions", "recent"];

const PREVIEW_MAX = 900;

export function shortened(text: string | null | undefined): string {
  const flat = (text ?? "").replace(/\s+/gu, " ");
  return flat.length > PREVIEW_MAX ? `${flat.slice(0, PREVIEW_MAX)}...` : flat;
}

const nonBlank = (v: string | null | undefined): v is string => typeof v === "string" && v.trim() !== "";
const present = (...parts: (string | null | undefined)[]) => parts.filter(nonBlank).join(" / ");

export function collectionKindLabel(kind: string): string {
  if (kind === "image") return "画像";
  if (kind === "file") return "ファイル";
  if (kind === "rich_text") return "書式付き";
  return "保存済み";
}

function collectionPreview(item: CollectionItem): string {
  if (item.itemKind === "image") {
    return Number(item.imageWidth) > 0 && Number(item.imageHeight) > 0 ? `${item.imageWidth} x ${item.imageHeight}px` : "画像";
  }
  if (item.itemKind === "file") return (item.fileItems ?? []).map((f) => f.fileName ?? "").filter(Boolean).join(", ");
  return shortened(item.content);
}

const uses = (n: number | null | undefined) => (typeof n === "number" ? `${n}回使用` : null);

export function buildEntries(snippets: Snippet[], items: CollectionItem[], suggestions: SnippetSuggestion[], boards: CollectionBoard[]): LibraryEntry[] {
  const boardName = new Map(boards.map((b) => [b.id, b.name]));
  const out: LibraryEntry[] = [];
  for (const s of snippets) {
    out.push({
      id: `snippet:${s.id}`,
      kind: "snippet",
      title: nonBlank(s.title) ? s.title : nonBlank(s.trigger) ? s.trigger : "保存済みテキスト",
      preview: shortened(s.content),
      badge: nonBlank(s.trigger) ? "スニペット" : "保存済み",
      meta: present(s.trigger, s.category, uses(s.useCount)),
      usedAt: s.lastUsedAt ?? s.updatedAt ?? null,
      snippet: s,
    });
  }
  for (const c of items) {
    out.push({
      id: `collection:${c.id}`,
      kind: "collection",
      title: nonBlank(c.title) ? c.title : collectionKindLabel(c.itemKind),
      preview: collectionPreview(c),
      badge: collectionKindLabel(c.itemKind),
      meta: present(boardName.get(c.boardId), uses(c.useCount)),
      usedAt: c.lastUsedAt ?? c.updatedAt ?? null,
      collection: c,
    });
  }
  for (const g of suggestions) {
    out.push({
      id: `suggestion:${g.historyItemId}:${g.contentHash}`,
      kind: "suggestion",
      title: nonBlank(g.title) ? g.title : "候補",
      preview: shortened(g.content),
      badge: "候補",
      meta: present(g.trigger, g.category, uses(g.totalUseCount)),
      usedAt: g.lastUsedAt ?? null,
      suggestion: g,
    });
  }
  return out;
}

const hasTrigger = (e: LibraryEntry) => e.kind === "snippet" && nonBlank(e.snippet?.trigger);

export function inSection(e: LibraryEntry, section: Section): boolean {
  switch (section) {
    case "all": return true;
    case "snippets": return hasTrigger(e);
    // Whatever the user kept on a board is saved, whatever its kind: an
    // image or a file list saved on "Work" counting 0 here reads as lost.
    case "saved": return (e.kind === "snippet" && !hasTrigger(e)) || e.kind === "collection";
    case "files": return e.kind === "collection" && e.collection!.itemKind === "file";
    case "suggestions": return e.kind === "suggestion";
    case "recent": return e.kind === "snippet" || e.kind === "collection";
    default: return false;
  }
}

export function timeValue(t: string | null | undefined): number {
  const v = t ? Date.parse(t) : Number.NaN;
  return Number.isFinite(v) ? v : 0;
}

// Newest first; equal times keep their order.
export function byUsedAt<T>(list: T[], time: (x: T) => string | null | undefined): T[] {
  return list.map((x, i) => ({ x, i, t: timeValue(time(x)) })).sort((a, b) => b.t - a.t || a.i - b.i).map((e) => e.x);
}

export function matchesSearch(e: LibraryEntry, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (needle === "") return true;
  // The note too: the back end's list matches it, and an image's preview is
  // only its size, so without it a memo typed when saving is never found.
  const hay = [e.title, e.preview, e.meta, e.badge, e.snippet?.trigger ?? "", (e.collection?.tags ?? []).join(" "), e.collection?.note ?? ""].join(" ").toLowerCase();
  return hay.includes(needle);
}

// The section a snippet is listed under when the one shown does not hold it.
export function snippetSection(snippet: Snippet): Section {
  return nonBlank(snippet.trigger) ? "snippets" : "saved";
}

export function sectionEntries(all: LibraryEntry[], section: Section, search: string): LibraryEntry[] {
  return byUsedAt(all.filter((e) => inSection(e, section) && matchesSearch(e, search)), (e) => e.usedAt);
}

// What the section would list with this search typed; the images come
// searched from the back end already.
export function sectionCount(all: LibraryEntry[], section: Section, imageCount: number, search: string): number {
  if (section === "images") return imageCount;
  return all.filter((e) => inSection(e, section) && matchesSearch(e, search)).length;
}

// "a, b\nc,," → ["a", "b", "c"]
export function splitTags(text: string): string[] {
  return text.split(/[,\n]/u).map((t) => t.trim()).filter((t) => t !== "");
}

export const LIBRARY_STATE_KEY = "marlovent:library-window-state";

export interface LibraryGeometry { width: number; height: number; x: number; y: number; maximized: boolean }

const bounded = (v: number, lo: number, hi: number) => (Number.isFinite(v) ? Math.min(hi, Math.max(lo, v)) : lo);

// The stored geometry, limited to what the window can take; null when the
// record is not usable.
export function restoredLibraryGeometry(raw: string | null): LibraryGeometry | null {
  let value: unknown;
  try {
    value = JSON.parse(raw ?? "");
  } catch {
    return null;
  }
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (![v.width, v.height, v.x, v.y].every((n) => typeof n === "number")) return null;
  return {
    width: bounded(v.width as number, 900, 2400),
    height: bounded(v.height as number, 600, 1600),
    x: bounded(v.x as number, -10000, 10000),
    y: bounded(v.y as number, -10000, 10000),
    maximized: v.maximized === true,
  };
}
