// Display language and text lookup, without React.
import { EN_MESSAGES, JA_MESSAGES } from "./messages";

export type DisplayLanguage = "system" | "ja" | "en";
export type ResolvedLanguage = "ja" | "en";
export type MessageParams = Record<string, unknown>;

export function normalizeLanguage(value: unknown): DisplayLanguage {
  return value === "ja" || value === "en" || value === "system" ? value : "system";
}

export function resolveLanguage(language: DisplayLanguage, browserLanguage: string | null | undefined): ResolvedLanguage {
  if (language !== "system") return language;
  return (browserLanguage ?? "").toLowerCase().startsWith("ja") ? "ja" : "en";
}

const PLACEHOLDER = /\{\{([A-Za-z0-9_]+)\}\}/g;

export function translate(language: ResolvedLanguage, key: string, params: MessageParams = {}): string {
  const table = language === "en" ? EN_MESSAGES : JA_MESSAGES;
  const text = Object.hasOwn(table, key) ? table[key] : Object.hasOwn(JA_MESSAGES, key) ? JA_MESSAGES[key] : key;
  return text.replace(PLACEHOLDER, (_, name: string) => {
    const value = params[name];
    return value === undefined || value === null ? "" : String(value);
  });
}
