// What a quick-paste row and a pin suggestion say about their item.
import { collapseWhiteSpace, cutCodePoints, formatByteSize, lastPathSegment } from "../history/formatting";
import { itemDisplayText } from "../history/itemContent";
import type { HistoryFileItem, HistoryItem } from "../history/types";

const fileLabel = (f: HistoryFileItem) => (f.fileName ? f.fileName : lastPathSegment(f.filePath ?? ""));

export function quickPasteThumbLetter(kind: string): string {
  return kind === "image" ? "I" : kind === "file" ? "F" : kind === "rich_text" ? "R" : "T";
}

export function quickPasteKindLabel(kind: string): string {
  return kind === "image" ? "画像" : kind === "file" ? "ファイル" : kind === "rich_text" ? "書式" : "テキスト";
}

export function quickPastePreview(item: HistoryItem): string {
  if (item.itemKind === "image") return formatByteSize(item.imageByteSize) ?? "画像履歴";
  if (item.itemKind === "file") {
    const files = item.fileItems ?? [];
    if (files.length === 0) return "ファイル履歴";
    const names = files.slice(0, 3).map(fileLabel).join(", ");
    return files.length > 3 ? `${names} +${files.length - 3}` : names;
  }
  return cutCodePoints(collapseWhiteSpace(itemDisplayText(item)), 120, "...");
}

export function quickPasteTitle(item: HistoryItem): string {
  if (item.itemKind === "image") {
    return typeof item.imageWidth === "number" && typeof item.imageHeight === "number"
      ? `Image ${item.imageWidth} x ${item.imageHeight}`
      : "Image";
  }
  if (item.itemKind === "file") {
    const first = (item.fileItems ?? [])[0];
    return first ? fileLabel(first) : "File history";
  }
  const preview = quickPastePreview(item);
  return preview !== "" ? preview : item.itemKind === "rich_text" ? "Rich text" : "Text";
}

export function pinSuggestionKind(kind: string): string {
  return kind === "image" ? "画像" : kind === "file" ? "ファイル" : kind === "rich_text" ? "書式付き" : "テキスト";
}

export function pinSuggestionPreview(item: HistoryItem): string {
  let text: string;
  if (item.itemKind === "image") {
    text =
      typeof item.imageWidth === "number" && typeof item.imageHeight === "number"
        ? `画像履歴 ${item.imageWidth}x${item.imageHeight}`
        : "画像履歴";
  } else if (item.itemKind === "file") {
    const files = item.fileItems ?? [];
    if (files.length === 0) text = "ファイル履歴";
    else if (files.length === 1) text = files[0].fileName || "ファイル";
    else text = `${files[0].fileName || "ファイル"} ほか${files.length - 1}件`;
  } else {
    text = collapseWhiteSpace(item.content ?? "") || "空のテキスト";
  }
  return cutCodePoints(text, 72, "…");
}
