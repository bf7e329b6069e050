// The display language of this window, kept in step with the other windows
// through the page event `i18n:language-changed`.
import { createContext, type ReactNode, useCallback, useContext, useEffect, useMemo, useState } from "react";
import { getDisplayLanguage, saveDisplayLanguage } from "../app/commands";
import { emit, listen, type Unlisten } from "../app/events";
import {
  type DisplayLanguage,
  type MessageParams,
  normalizeLanguage,
  type ResolvedLanguage,
  resolveLanguage,
  translate,
} from "./translate";

export const LANGUAGE_CHANGED_EVENT = "i18n:language-changed";

export interface I18nValue {
  language: DisplayLanguage;
  resolvedLanguage: ResolvedLanguage;
  setLanguage(language: string): Promise<void>;
  t(key: string, params?: MessageParams): string;
}

const I18nContext = createContext<I18nValue | null>(null);

function browserLanguage(): string | null {
  return typeof navigator !== "undefined" ? navigator.language ?? null : null;
}

export function I18nProvider({ children }: { children: ReactNode }) {
  const [language, setLanguageState] = useState<DisplayLanguage>("system");
  const resolvedLanguage = resolveLanguage(language, browserLanguage());

  useEffect(() => {
    let mounted = true;
    getDisplayLanguage()
      .then((value) => mounted && setLanguageState(normalizeLanguage(value)))
      .catch(() => undefined);
    let unlisten: Unlisten | null = null;
    listen<{ language?: unknown }>(LANGUAGE_CHANGED_EVENT, (e) => setLanguageState(normalizeLanguage(e.payload?.language)))
      .then((u) => (mounted ? (unlisten = u) : u()))
      .catch(() => undefined);
    return () => {
      mounted = false;
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    document.documentElement.lang = resolvedLanguage;
  }, [resolvedLanguage]);

  const setLanguage = useCallback(async (next: string) => {
    const normalized = normalizeLanguage(next);
    setLanguageState(normalized);
    await saveDisplayLanguage(normalized);
    await emit(LANGUAGE_CHANGED_EVENT, { language: normalized }).catch(() => undefined);
  }, []);

  const value = useMemo<I18nValue>(
    () => ({
      language,
      resolvedLanguage,
      setLanguage,
      t: (key, params) => translate(resolvedLanguage, key, params),
    }),
    [language, resolvedLanguage, setLanguage],
  );
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18nValue {
  const value = useContext(I18nContext);
  if (!value) throw new Error("useI18n must be used inside I18nProvider");
  return value;
}
