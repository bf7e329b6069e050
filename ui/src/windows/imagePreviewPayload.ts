// The popup page's payload: what it takes from its URL and from updates.
import type { ImagePreviewPayload } from "./imagePreviewSurface";

export function validPayload(value: unknown): ImagePreviewPayload | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  const path = typeof v.imageFilePath === "string" ? v.imageFilePath : null;
  const requestId = Number(v.requestId);
  const width = Number(v.width);
  const height = Number(v.height);
  if (!path || path.trim() === "") return null;
  if (typeof v.requestId !== "number" || typeof v.width !== "number" || typeof v.height !== "number") return null;
  if (!Number.isFinite(requestId) || !Number.isFinite(width) || !Number.isFinite(height)) return null;
  if (requestId <= 0 || width <= 0 || height <= 0) return null;
  return { requestId, imageFilePath: path, width, height, mode: "hover" };
}

export function payloadFromUrl(search: string): ImagePreviewPayload | null {
  const q = new URLSearchParams(search);
  const num = (key: string) => (q.get(key) === null || q.get(key) === "" ? Number.NaN : Number(q.get(key)));
  return validPayload({
    requestId: num("requestId"),
    imageFilePath: q.get("imagePath"),
    width: num("width"),
    height: num("height"),
    mode: q.get("mode") ?? "hover",
  });
}

export function samePayload(a: ImagePreviewPayload | null, b: ImagePreviewPayload | null): boolean {
  if (!a || !b) return a === b;
  return a.requestId === b.requestId && a.imageFilePath === b.imageFilePath && a.width === b.width
    && a.height === b.height && a.mode === b.mode;
}
