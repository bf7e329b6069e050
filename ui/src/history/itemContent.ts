// How an item's text is presented and treated: masked previews of
// secret-like items, the confirmation before acting on one, technical
// content (shown in a monospace face), links that may be opened, and the
// URL of a managed file. Pure except for the confirmation box.
import { assetUrl } from "../app/assets";
import type { HistoryItem, HistoryItemDetail } from "./types";

export type TechnicalKind = "plain" | "json" | "error" | "command";
export interface TechnicalContentInfo {
  kind: TechnicalKind;
  monospace: boolean;
}

type MaskFields = Pick<HistoryItem, "content" | "privacyMasked" | "privacyMaskedPreview">;

export function isSecretLikeItem(item: Pick<HistoryItem, "privacyRiskReason">): boolean {
  return typeof item.privacyRiskReason === "string" && item.privacyRiskReason.length > 0;
}

function maskedPreview(item: MaskFields): string | null {
  return item.privacyMasked === true && typeof item.privacyMaskedPreview === "string" && item.privacyMaskedPreview.length > 0
    ? item.privacyMaskedPreview
    : null;
}

export function itemDisplayText(item: MaskFields): string {
  return maskedPreview(item) ?? item.content ?? "";
}

export function itemDisplayContent(item: MaskFields, revealed: boolean): string {
  return revealed ? item.content ?? "" : itemDisplayText(item);
}

export function itemDisplayPlainText(detail: HistoryItemDetail, revealed: boolean): string {
  const masked = revealed ? null : maskedPreview(detail);
  if (masked !== null) return masked;
  return detail.richText ? detail.richText.plainText : detail.content ?? "";
}

export type PrivacyAction = "paste" | "copy" | "reveal";

export function privacyRiskMessage(item: Pick<HistoryItem, "privacyRiskReason">, action: PrivacyAction | string): string {
  const verb = action === "paste" ? "貼り付け" : action === "copy" ? "コピー" : "表示";
  const reason = item.privacyRiskReason || "機密情報候補";
  return `この履歴は機密情報候補（${reason}）として検出されています。内容を本文に出さずに確認しています。${verb}を続けますか？`;
}

export function confirmPrivacyRiskAction(
  item: Pick<HistoryItem, "privacyRiskReason">,
  action: PrivacyAction | string,
  ask: (message: string) => boolean = (m) => window.confirm(m),
): boolean {
  if (!isSecretLikeItem(item)) return true;
  return ask(privacyRiskMessage(item, action));
}

// Word edges: the text's edge or a character that is not an ASCII letter,
// digit or underscore.
const B = "(?<![A-Za-z0-9_])";
const E = "(?![A-Za-z0-9_])";

const STRONG_ERROR_SIGNS: RegExp[] = [
  /^error\s*:/i,
  new RegExp(`^(?:failed|failure|exception)${E}`, "i"),
  new RegExp(`${B}ERROR${E}`),
  new RegExp(`${B}(?:TypeError|ReferenceError|SyntaxError)\\s*:`),
  new RegExp(`${B}Traceback${E}`),
  new RegExp(`${B}stack trace${E}`, "i"),
  new RegExp(`${B}thread 'main' panicked${E}`, "i"),
  new RegExp(`${B}panic${E}`, "i"),
  new RegExp(`${B}exit code${E}`, "i"),
  new RegExp(`${B}command failed${E}`, "i"),
  new RegExp(`${B}build failed${E}`, "i"),
  new RegExp(`${B}cargo test failed${E}`, "i"),
  /^npm ERR!/i,
  /^pnpm ERR!/i,
  new RegExp(`^yarn error${E}`, "i"),
  new RegExp(`${B}git error${E}`, "i"),
  /^fatal:/i,
  /(?:実行|ビルド|テスト|コマンド)[^\n\r\u2028\u2029]{0,12}失敗/,
  /失敗しました/,
  /例外/,
];

const WEAK_ERROR_SIGN = new RegExp(`${B}(?:error|failed|failure|exception)${E}|エラー`, "i");
const ERROR_COMPANIONS: RegExp[] = [
  /:/,
  /\n/,
  new RegExp(`${B}E[A-Z0-9_]{3,}${E}`),
  new RegExp(`${B}(?:compile|build|test|command|process|module|runtime|stack)${E}`, "i"),
  /発生|検出|コード|ログ|終了|実行|ビルド|テスト/,
];

function isErrorReport(text: string): boolean {
  if (STRONG_ERROR_SIGNS.some((sign) => sign.test(text))) return true;
  return WEAK_ERROR_SIGN.test(text) && ERROR_COMPANIONS.some((sign) => sign.test(text));
}

const COMMAND_WORDS = new Set([
  "cargo", "cd", "copy", "corepack", "del", "dir", "docker", "gh", "git", "ls", "mkdir", "move",
  "node", "npm", "npx", "pip", "pip3", "pnpm", "py", "python", "python3", "rustup", "tauri", "yarn",
]);
const COMMAND_VERB = /^(?:Add|Clear|ConvertFrom|ConvertTo|Copy|Get|Invoke|Move|New|Remove|Set|Start|Stop|Test)-[A-Za-z]/;
const PROMPT = /^(?:[$>]\s+|[Pp][Ss]\s+[^>\n\r\u2028\u2029]+>\s*)/;

function isCommandLine(line: string): boolean {
  const rest = line.replace(PROMPT, "").trimStart();
  const first = rest.split(/\s+/)[0] ?? "";
  return COMMAND_WORDS.has(first.toLowerCase()) || COMMAND_VERB.test(first);
}

function isCommand(text: string): boolean {
  if (/^https?:\/\//i.test(text) && !/\s/.test(text)) return false;
  const lines = text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line.length > 0);
  if (lines.length < 1 || lines.length > 4) return false;
  return lines.every(isCommandLine);
}

function isJson(text: string): boolean {
  const braced = (text.startsWith("{") && text.endsWith("}")) || (text.startsWith("[") && text.endsWith("]"));
  if (!braced) return false;
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === "object" && value !== null;
  } catch {
    return false;
  }
}

function info(kind: TechnicalKind): TechnicalContentInfo {
  return { kind, monospace: kind !== "plain" };
}

export function detectTechnicalContent(text: string | null | undefined): TechnicalContentInfo {
  const trimmed = (text ?? "").trim();
  if (trimmed.length === 0) return info("plain");
  if (isJson(trimmed)) return info("json");
  if (isErrorReport(trimmed)) return info("error");
  if (isCommand(trimmed)) return info("command");
  return info("plain");
}

const LABELS = "(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\.)+[a-z]{2,}";
const BARE_DOMAIN = new RegExp(`^(${LABELS})(?::\\d{1,5})?(?:[/?#].*)?$`, "is");
const HOST_NAME = new RegExp(`^${LABELS}$`, "i");
const DOTTED_QUAD = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;

function hasBareDomainForm(text: string): boolean {
  const match = BARE_DOMAIN.exec(text);
  return match !== null && match[1].length <= 253;
}

function isDottedQuad(host: string): boolean {
  const match = DOTTED_QUAD.exec(host);
  return match !== null && match.slice(1).every((part) => Number(part) <= 255);
}

export function detectOpenableUrl(text: string | null | undefined): string | null {
  const trimmed = (text ?? "").trim();
  if (trimmed.length === 0) return null;
  if (/[\s\\\u0000-\u001f\u007f]/.test(trimmed)) return null;
  const isHttp = /^https?:\/\//i.test(trimmed);
  if (!isHttp && /^[A-Za-z][A-Za-z0-9+.-]*:/.test(trimmed)) return null;
  let candidate: string;
  if (isHttp) candidate = trimmed;
  else if (trimmed.startsWith("www.") || hasBareDomainForm(trimmed)) candidate = `https://${trimmed}`;
  else return null;
  let url: URL;
  try {
    url = new URL(candidate);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  const host = url.hostname;
  if (host.length === 0 || host.endsWith(".") || url.username !== "" || url.password !== "") return null;
  if (!(host.length <= 253 && HOST_NAME.test(host)) && !isDottedQuad(host)) return null;
  return url.href;
}

// A managed file's URL through the host's asset route; never a file: URL,
// so a path the conversion cannot take leaves the image in its failed state.
export function toAssetUrl(path: string | null | undefined): string | null {
  if (typeof path !== "string" || path.length === 0) return null;
  try {
    return assetUrl(path);
  } catch {
    return null;
  }
}
