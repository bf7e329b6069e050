import type { AppClipboardProfile } from "../app/records.generated";
export type { AppClipboardProfile };
// The per-application lists of the settings page as text: profiles one per
// line with options, and plain lists of application names.
export type ProfileBehavior = "normal" | "ignore" | "private";
export type ProfileFilter = "all" | "text" | "image" | "file";

export const MAX_APP_LIST_ENTRIES = 20;

function stripToName(name: string): string {
  let s = name.trim().replace(/^"+/, "").replace(/"+$/, "");
  const cut = Math.max(s.lastIndexOf("\\"), s.lastIndexOf("/"));
  if (cut >= 0) s = s.slice(cut + 1);
  return s.replace(/\.exe$/i, "");
}

export function normalizeAppKey(name: string): string {
  return stripToName(name).trim().toLowerCase().replace(/\s+/g, "");
}

export function appLabelFromName(name: string): string {
  const label = stripToName(name).trim();
  return label === "" ? normalizeAppKey(name) : label;
}

export type ParseResult<T> = { ok: true; value: T } | { ok: false; message: string };

const BEHAVIORS = new Set(["normal", "ignore", "private"]);
const FILTERS = new Set(["all", "text", "image", "file"]);
const ON = new Set(["on", "true", "yes", "1"]);
const OFF = new Set(["off", "false", "no", "0"]);

class LineError extends Error {}

function behaviorWord(word: string): ProfileBehavior {
  const lower = word.toLowerCase();
  if (!BEHAVIORS.has(lower)) throw new LineError("behavior must be normal, ignore, or private");
  return lower as ProfileBehavior;
}

function applyOption(profile: AppClipboardProfile, piece: string): void {
  const eq = piece.indexOf("=");
  if (eq < 0) {
    profile.behavior = behaviorWord(piece);
    return;
  }
  const name = piece.slice(0, eq).trim().toLowerCase();
  const value = piece.slice(eq + 1).trim();
  switch (name) {
    case "behavior":
    case "mode":
      profile.behavior = behaviorWord(value);
      return;
    case "label":
    case "name":
      if (value !== "") profile.appLabel = value;
      return;
    case "filter":
    case "defaultfilter": {
      const lower = value.toLowerCase();
      if (!FILTERS.has(lower)) throw new LineError("filter must be all, text, image, or file");
      profile.defaultFilter = lower as ProfileFilter;
      return;
    }
    case "priority":
    case "prioritize": {
      const lower = value.toLowerCase();
      if (ON.has(lower)) profile.prioritize = true;
      else if (OFF.has(lower)) profile.prioritize = false;
      else throw new LineError("priority must be on or off");
      return;
    }
    case "board":
    case "collection":
    case "collectionboardid": {
      if (value === "" || value.toLowerCase() === "none") {
        profile.collectionBoardId = null;
        return;
      }
      const digits = /^[+-]?\d+/.exec(value);
      const n = digits ? Number.parseInt(digits[0], 10) : Number.NaN;
      if (!Number.isSafeInteger(n) || n <= 0) throw new LineError("board must be a positive number");
      profile.collectionBoardId = n;
      return;
    }
    default:
      throw new LineError(`unknown option "${name}"`);
  }
}

export function parseAppProfileText(text: string): ParseResult<AppClipboardProfile[]> {
  const profiles: AppClipboardProfile[] = [];
  const seen = new Set<string>();
  const lines = text.split("\n");
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i].trim();
    if (line === "" || line.startsWith("#")) continue;
    try {
      const eq = line.indexOf("=");
      const colon = line.indexOf(":");
      const cut = eq < 0 ? colon : colon < 0 ? eq : Math.min(eq, colon);
      const app = (cut < 0 ? line : line.slice(0, cut)).trim();
      const options = cut < 0 ? "" : line.slice(cut + 1).trim();
      const appKey = normalizeAppKey(app);
      if (appKey === "") throw new LineError("app name is required");
      if (seen.has(appKey)) continue;
      const profile: AppClipboardProfile = {
        appKey,
        appLabel: appLabelFromName(app),
        behavior: "normal",
        prioritize: true,
        defaultFilter: "all",
        collectionBoardId: null,
      };
      for (const piece of options.split(/[,;]/).map((p) => p.trim()).filter((p) => p !== "")) applyOption(profile, piece);
      seen.add(appKey);
      profiles.push(profile);
    } catch (error) {
      if (error instanceof LineError) return { ok: false, message: `Line ${i + 1}: ${error.message}` };
      throw error;
    }
  }
  return { ok: true, value: profiles };
}

export function formatAppProfileText(profiles: readonly AppClipboardProfile[]): string {
  return profiles
    .map((p) => {
      const options: string[] = [p.behavior];
      const label = p.appLabel.trim();
      if (label !== "" && label !== p.appKey) options.push(`label=${label}`);
      if (p.defaultFilter !== "all") options.push(`filter=${p.defaultFilter}`);
      if (!p.prioritize) options.push("priority=off");
      if (p.collectionBoardId !== null && p.collectionBoardId !== undefined) options.push(`board=${p.collectionBoardId}`);
      return `${p.appKey}=${options.join(",")}`;
    })
    .join("\n");
}

export function appProfilesEqual(a: readonly AppClipboardProfile[], b: readonly AppClipboardProfile[]): boolean {
  return (
    a.length === b.length &&
    a.every((p, i) => {
      const q = b[i];
      return (
        p.appKey === q.appKey &&
        p.appLabel === q.appLabel &&
        p.behavior === q.behavior &&
        p.prioritize === q.prioritize &&
        p.defaultFilter === q.defaultFilter &&
        (p.collectionBoardId ?? null) === (q.collectionBoardId ?? null)
      );
    })
  );
}

export function parseAppListText(text: string): string[] {
  const entries: string[] = [];
  const keys = new Set<string>();
  for (const raw of text.split(/[\n,;]/)) {
    if (entries.length >= MAX_APP_LIST_ENTRIES) break;
    const piece = raw.trim();
    if (piece === "") continue;
    const key = normalizeAppKey(piece);
    if (keys.has(key)) continue;
    keys.add(key);
    entries.push(piece);
  }
  return entries;
}

export function formatAppListText(entries: readonly string[]): string {
  return entries.join("\n");
}

export function appListsEqual(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((entry, i) => entry === b[i]);
}

export interface SourceApp {
  appKey: string;
  appLabel: string;
}

// The applications copies came from, newest first, each once; private
// sources (password managers and the like) are never offered.
export function sourceAppsOf(
  items: readonly { sourceAppKey?: string | null; sourceAppLabel?: string | null; sourceAppPrivate?: boolean | null }[],
): SourceApp[] {
  const seen = new Set<string>();
  const out: SourceApp[] = [];
  for (const item of items) {
    if (item.sourceAppPrivate) continue;
    const appKey = normalizeAppKey(item.sourceAppKey ?? "");
    if (appKey === "" || seen.has(appKey)) continue;
    seen.add(appKey);
    const label = (item.sourceAppLabel ?? "").trim();
    out.push({ appKey: (item.sourceAppKey ?? "").trim().toLowerCase(), appLabel: label === "" ? appKey : label });
  }
  return out;
}
