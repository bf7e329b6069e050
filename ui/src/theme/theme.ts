// The app_theme setting as attributes on the document element, which the
// style sheet keys its colour tokens on.
import { useEffect, useState } from "react";
import { getSettings } from "../app/commands";

export type ThemeSetting = "standard" | "light" | "dark" | "lightweight" | "system";
export type ResolvedTheme = "standard" | "light" | "dark" | "lightweight";

const DARK_QUERY = "(prefers-color-scheme: dark)";

export function resolveTheme(setting: string | null | undefined, prefersDark: boolean): ResolvedTheme {
  switch (setting) {
    case "light":
    case "dark":
    case "lightweight":
      return setting;
    case "system":
      return prefersDark ? "dark" : "light";
    default:
      return "standard";
  }
}

function darkQuery(): MediaQueryList | null {
  return typeof window !== "undefined" && typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;
}

export function applyDocumentTheme(root: HTMLElement, setting: string, resolved: ResolvedTheme): void {
  root.dataset.marloTheme = resolved;
  root.dataset.marloThemeMode = setting;
  root.style.setProperty("color-scheme", resolved === "dark" ? "dark" : "light");
}

export function useDocumentTheme(appTheme: string): ResolvedTheme {
  const [prefersDark, setPrefersDark] = useState(() => darkQuery()?.matches ?? false);
  useEffect(() => {
    const query = darkQuery();
    if (!query) return;
    setPrefersDark(query.matches);
    const onChange = (e: MediaQueryListEvent) => setPrefersDark(e.matches);
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, []);
  const resolved = resolveTheme(appTheme, prefersDark);
  useEffect(() => {
    applyDocumentTheme(document.documentElement, appTheme, resolved);
  }, [appTheme, resolved]);
  return resolved;
}

// For the popups: the stored theme, read once.
export function useStoredDocumentTheme(): ResolvedTheme {
  const [theme, setTheme] = useState("standard");
  useEffect(() => {
    let mounted = true;
    getSettings()
      .then((s) => mounted && typeof s?.appTheme === "string" && setTheme(s.appTheme))
      .catch(() => undefined);
    return () => {
      mounted = false;
    };
  }, []);
  return useDocumentTheme(theme);
}
