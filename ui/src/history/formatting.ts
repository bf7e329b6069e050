// Small text forms shared by the detail view, quick paste and the panels.
export function formatByteSize(bytes: number | null | undefined): string | null {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes < 0) return null;
  if (bytes < 1024) return `${bytes} B`;
  const units = ["KB", "MB", "GB"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value >= 10 ? value.toFixed(1) : value.toFixed(2)} ${units[unit]}`;
}

// Code points, not UTF-16 units.
export function cutCodePoints(text: string, max: number, ellipsis: string): string {
  const chars = [...text];
  return chars.length > max ? chars.slice(0, max - 1).join("") + ellipsis : text;
}

export function collapseWhiteSpace(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

export function lastPathSegment(path: string): string {
  const parts = path.split(/[\\/]/).filter((p) => p.length > 0);
  return parts.length > 0 ? parts[parts.length - 1] : path;
}

export function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}
