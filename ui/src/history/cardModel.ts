// What a history card derives from its item: the content badge, whether its
// text is clipped, and the summary of a file list.
import { detectOpenableUrl, type TechnicalContentInfo } from "./itemContent";
import type { HistoryFileItem, HistoryItem } from "./types";

export interface ContentBadge {
  kind: "color" | "url" | "json" | "command" | "error";
  label: string;
  title: string;
  color?: string;
}

const COLOR_CODE = /^#(?:[0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;

export function contentBadge(item: HistoryItem, technical: TechnicalContentInfo | null): ContentBadge | null {
  if (item.itemKind === "image" || item.itemKind === "file" || item.itemKind === "rich_text" || item.privacyMasked) return null;
  const trimmed = (item.content ?? "").trim();
  if (COLOR_CODE.test(trimmed)) return { kind: "color", label: "色", title: "カラーコード", color: trimmed };
  if (detectOpenableUrl(item.content)) return { kind: "url", label: "URL", title: "URL" };
  switch (technical?.kind) {
    case "json":
      return { kind: "json", label: "JSON", title: "JSON" };
    case "command":
      return { kind: "command", label: "CMD", title: "コマンド" };
    case "error":
      return { kind: "error", label: "ERR", title: "エラー" };
    default:
      return null;
  }
}

// White space and the invisible format characters a line may hold and still
// show nothing.
const BLANK = /^[\s\u200B-\u200D\u2060\uFEFF]*$/;
const LINE_BREAK = /\r\n|\n|\r/g;

// The text a card shows: from its first visible line on. Blank lines before
// it (a browser's rich copy starts with two) would fill the card's few lines
// and leave only the ellipsis.
export function cardText(text: string): string {
  let start = 0;
  for (const match of text.matchAll(LINE_BREAK)) {
    if (!BLANK.test(text.slice(start, match.index))) break;
    start = match.index + match[0].length;
  }
  return text.slice(start);
}

const CLIP_LENGTH: Record<number, number> = { 1: 70, 2: 120, 3: 180 };

export function isTextClipped(text: string, lines: number): boolean {
  const trimmed = text.trim();
  if (trimmed.length === 0) return false;
  if (trimmed.split(/\r?\n/).length > lines) return true;
  return trimmed.length > (CLIP_LENGTH[lines] ?? CLIP_LENGTH[2]);
}

export interface FileSummary {
  icon: string;
  title: string;
  detail: string;
  warning: string | null;
}

function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/).filter((p) => p.length > 0);
  return parts.length > 0 ? parts[parts.length - 1] : path;
}

function entryName(file: HistoryFileItem): string {
  return file.fileName ? file.fileName : lastSegment(file.filePath ?? "");
}

function parentOf(path: string): string {
  const at = Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/"));
  return at <= 0 ? path : path.slice(0, at);
}

export function fileSummary(files: readonly HistoryFileItem[] | null | undefined): FileSummary {
  const list = files ?? [];
  if (list.length === 0) {
    return { icon: "📦", title: "ファイル履歴", detail: "保存されたパスがありません", warning: "元ファイルが見つかりません" };
  }
  const missing = list.some((f) => f.existsAtLastCheck === false);
  const warning = !missing ? null : list.length === 1 ? "欠落: 元ファイルが見つかりません" : "欠落: 一部のファイルが見つかりません";
  if (list.length === 1) {
    const only = list[0];
    return { icon: only.isDirectory ? "📁" : "📄", title: entryName(only), detail: parentOf(only.filePath ?? ""), warning };
  }
  const names = list.slice(0, 3).map(entryName).join(" / ");
  return { icon: "📦", title: `${list.length}個の項目`, detail: list.length > 3 ? `${names} ほか` : names, warning };
}

export function pasteQueueBadgeText(badge: { order: number; count: number }): { text: string; title: string } {
  return badge.count > 1
    ? { text: `${badge.order}+`, title: `トレイ ${badge.order}番目ほか${badge.count - 1}件` }
    : { text: String(badge.order), title: `トレイ ${badge.order}番目` };
}

export function isWindowsPlatform(platform: string, userAgent: string): boolean {
  return platform.toLowerCase().startsWith("win") || userAgent.toLowerCase().includes("windows");
}
