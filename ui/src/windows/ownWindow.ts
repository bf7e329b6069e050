// What every window but `main` shares: closing when the user asks (the host
// only reports the request), a class on the page body, and creating a
// window by label with a bounded wait for the host's answer.
import { useEffect } from "react";
import type { Unlisten } from "../app/events";
import { createWindow, currentWindow, findWindow, type HostWindow, type WindowOptions } from "../app/window";

// The close button and Alt+F4 reach the page as `window:close-requested`;
// nothing here prevents it, so the window closes.
export function useCloseOnRequest(): void {
  useEffect(() => {
    let live = true;
    let unlisten: Unlisten | null = null;
    currentWindow()
      .then((w) => w.onCloseRequested(() => undefined))
      .then((u) => (live ? (unlisten = u) : u()))
      .catch(() => undefined);
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);
}

export function useBodyClass(name: string): void {
  useEffect(() => {
    document.body.classList.add(name);
    return () => document.body.classList.remove(name);
  }, [name]);
}

// Closes the page's own window; when the host cannot be reached at all the
// page closes itself.
export async function closeOwnWindow(): Promise<void> {
  let w: HostWindow;
  try {
    w = await currentWindow();
  } catch {
    window.close();
    return;
  }
  await w.close().catch(() => undefined);
}

export function waitAtMost<T>(promise: Promise<T>, ms: number): Promise<T | undefined> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => resolve(undefined), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

// The window of `label`, created when missing. Resolves with the window once
// the host reports it, or with null when it failed or did not answer in
// `waitMs`.
export async function createWindowWithin(label: string, options: WindowOptions, waitMs: number): Promise<HostWindow | null> {
  try {
    const made = await waitAtMost(createWindow(label, options), waitMs);
    return made ?? (await findWindow(label));
  } catch {
    return null;
  }
}

export function query(params: Record<string, string | number | null | undefined>): string {
  const q = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) if (value !== null && value !== undefined) q.set(key, String(value));
  return `index.html?${q.toString()}`;
}
