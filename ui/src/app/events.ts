// The host's events as the page uses them. An event the back end sends is
// typed by its generated payload (events.generated.ts), so a listener reads
// the fields the back end writes; the page's own events between its windows
// name their payload type at the call.
import type { BackEndEvents } from "./events.generated";
import { client, type EventHandler } from "./ipc";

export type { BackEndEvents } from "./events.generated";
export type BackEndEvent = keyof BackEndEvents;

export type EventTarget = { kind: "Any" } | { kind: "Window"; label: string };
export type Unlisten = () => void;

export function listen<K extends BackEndEvent>(event: K, handler: EventHandler<BackEndEvents[K]>, target?: EventTarget): Promise<Unlisten>;
export function listen<T = unknown>(event: string, handler: EventHandler<T>, target?: EventTarget): Promise<Unlisten>;
export async function listen<T = unknown>(
  event: string,
  handler: EventHandler<T>,
  target: EventTarget = { kind: "Any" },
): Promise<Unlisten> {
  const c = client();
  const handlerId = c.registerHandler(handler as EventHandler);
  let eventId: number;
  try {
    eventId = await c.invoke<number>("plugin:event|listen", { event, target, handler: handlerId });
  } catch (error) {
    c.dropHandler(handlerId);
    throw error;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    c.dropHandler(handlerId);
    void c.invoke("plugin:event|unlisten", { event, eventId }).catch(() => undefined);
  };
}

// The handler runs for the first event only.
export function once<K extends BackEndEvent>(event: K, handler: EventHandler<BackEndEvents[K]>, target?: EventTarget): Promise<Unlisten>;
export function once<T = unknown>(event: string, handler: EventHandler<T>, target?: EventTarget): Promise<Unlisten>;
export async function once<T = unknown>(
  event: string,
  handler: EventHandler<T>,
  target: EventTarget = { kind: "Any" },
): Promise<Unlisten> {
  let unlisten: Unlisten | null = null;
  let fired = false;
  unlisten = await listen<T>(
    event,
    (e) => {
      if (fired) return;
      fired = true;
      unlisten?.();
      handler(e);
    },
    target,
  );
  if (fired) unlisten();
  return unlisten;
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return client().invoke<void>("plugin:event|emit", { event, payload: payload ?? null });
}

export function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  return client().invoke<void>("plugin:event|emit_to", { label, event, payload: payload ?? null });
}

// The current window's own subscription: events to every window plus those
// sent to its label.
export function listenOnCurrentWindow<K extends BackEndEvent>(event: K, handler: EventHandler<BackEndEvents[K]>): Promise<Unlisten>;
export function listenOnCurrentWindow<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten>;
export async function listenOnCurrentWindow<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  const label = await client().label();
  return listen<T>(event, handler, { kind: "Window", label });
}
