// The page's link to its host. Both hosts speak the same messages; only the
// way they travel differs.
//
// Calls, page -> host:   {"id": N, "cmd": NAME, "args": {...}}   (args may be absent)
// Answers, host -> page: {"id": N, "ok": true, "value": V}
//                        {"id": N, "ok": false, "error": "text"}
// Pushed, host -> page, through window.__marlovent.deliver(message):
//   an event for a listener: {"event": NAME, "id": EVENT_ID, "handler": H, "payload": P}
//   a channel message:       {"channel": ID, "index": I, "message": M}
// `deliver` takes the message as an object or as its JSON text.
//
// gtk host (WebKitGTK): before the page's scripts run, a user script sets
//   window.__marloventHost = { kind: "gtk", label: "<window label>" }
// and the script message handler "marlovent" (with reply) takes each call:
//   window.webkit.messageHandlers.marlovent.postMessage(JSON text of the call)
// resolves with the answer (its JSON text, or the object). Pushed messages
// arrive by evaluate_javascript on the main thread as
//   window.__marlovent.deliver(<json>)
// Page loads and unloads are seen by the host itself (load-changed).
//
// web host (loopback HTTP): the page's URL carries `wid`, the id the host
// gave the window. The page announces each load with POST /attach {wid}
// (answer {label}) and its end with a beacon to /detach; calls are
// POST /ipc {wid, id, cmd, args}; pushed messages come from the server-sent
// event stream GET /events?wid=desktop, {wid, message} per `data:` line,
// which one tab of the browser reads for all of them (sharedStream.ts).
// Inside the /desktop page the desktop hands each frame its messages
// (window.parent.__marloventDesktop.register); a window's page on its own
// picks its messages by its wid.

import { browserSharedStream, joinSharedStream, messagesOfPage } from "./sharedStream";

export interface CallMessage {
  id: number;
  cmd: string;
  args?: Record<string, unknown>;
}

export type Answer =
  | { id: number; ok: true; value: unknown }
  | { id: number; ok: false; error: unknown };

export type Pushed = Record<string, unknown>;

export interface Transport {
  // The window's label as the host recorded it.
  readonly label: string;
  call(message: CallMessage): Promise<Answer>;
}

export type Deliver = (message: Pushed) => void;

export interface HostGlobals {
  __marlovent?: {
    deliver(message: Pushed | string): void;
    invoke?(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  };
  __marloventHost?: { kind: "gtk"; label: string };
  __marloventDesktop?: { register(wid: string, deliver: Deliver): void };
  webkit?: { messageHandlers?: { marlovent?: { postMessage(text: string): Promise<unknown> } } };
}

export function parsePushed(message: Pushed | string): Pushed | null {
  if (typeof message !== "string") return message && typeof message === "object" ? message : null;
  try {
    const parsed: unknown = JSON.parse(message);
    return parsed && typeof parsed === "object" ? (parsed as Pushed) : null;
  } catch {
    return null;
  }
}

export function parseAnswer(reply: unknown, id: number): Answer {
  let value = reply;
  if (typeof reply === "string") {
    try {
      value = JSON.parse(reply);
    } catch {
      return { id, ok: false, error: "malformed answer" };
    }
  }
  if (value && typeof value === "object" && "ok" in value) return value as Answer;
  return { id, ok: false, error: "malformed answer" };
}

// The page runs in the desktop application (the gtk host), not in a
// browser tab of the web host.
export function inDesktopHost(globals?: HostGlobals): boolean {
  const seen = globals ?? (typeof window === "undefined" ? undefined : (window as unknown as HostGlobals));
  return seen?.__marloventHost?.kind === "gtk";
}

// The gtk host's script message handler.
export function gtkTransport(globals: HostGlobals): Transport | null {
  const handler = globals.webkit?.messageHandlers?.marlovent;
  const host = globals.__marloventHost;
  if (!handler || host?.kind !== "gtk") return null;
  return {
    label: host.label,
    async call(message) {
      return parseAnswer(await handler.postMessage(JSON.stringify(message)), message.id);
    },
  };
}

export interface WebEnvironment {
  wid: string;
  fetch: typeof fetch;
  // Receives the window's own messages when no desktop frame carries them.
  openStream(wid: string, onMessage: (data: string) => void): void;
  sendBeacon(url: string, body: string): void;
  onPageHide(listener: () => void): void;
  desktop?: HostGlobals["__marloventDesktop"];
}

async function postJson(env: WebEnvironment, url: string, body: unknown): Promise<unknown> {
  const response = await env.fetch(url, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
    credentials: "same-origin",
  });
  if (!response.ok) throw new Error(`host refused ${url} (${response.status})`);
  return response.json();
}

// The web host: resolves once the host knows this load of the page, so no
// listener of an earlier load survives into this one.
export async function webTransport(env: WebEnvironment, deliver: Deliver): Promise<Transport> {
  const attached = (await postJson(env, "/attach", { wid: env.wid })) as { label?: unknown } | null;
  const label = attached && typeof attached.label === "string" ? attached.label : "";
  const onData = (data: string) => {
    const message = parsePushed(data);
    if (message) deliver(message);
  };
  if (env.desktop) {
    env.desktop.register(env.wid, deliver);
  } else {
    env.openStream(env.wid, onData);
  }
  env.onPageHide(() => env.sendBeacon("/detach", JSON.stringify({ wid: env.wid })));
  return {
    label,
    async call(message) {
      try {
        return parseAnswer(await postJson(env, "/ipc", { wid: env.wid, ...message }), message.id);
      } catch (error) {
        return { id: message.id, ok: false, error: String(error instanceof Error ? error.message : error) };
      }
    },
  };
}

// Picks the host the page runs in. On either host pushed messages enter the
// page through window.__marlovent.deliver, the one door the gtk host uses.
export async function connectTransport(deliver: Deliver): Promise<Transport> {
  const globals = window as unknown as HostGlobals & Window;
  const gtk = gtkTransport(globals);
  if (gtk) return gtk;
  const throughGlobal: Deliver = (message) =>
    globals.__marlovent ? globals.__marlovent.deliver(message) : deliver(message);
  const wid = new URLSearchParams(window.location.search).get("wid") ?? "";
  let desktop: HostGlobals["__marloventDesktop"];
  try {
    if (window.parent !== window) desktop = (window.parent as unknown as HostGlobals).__marloventDesktop;
  } catch {
    desktop = undefined;
  }
  return webTransport(
    {
      wid,
      fetch: window.fetch.bind(window),
      openStream(ownWid, onMessage) {
        joinSharedStream(messagesOfPage(ownWid, onMessage), browserSharedStream());
      },
      sendBeacon(url, body) {
        navigator.sendBeacon(url, new Blob([body], { type: "application/json" }));
      },
      onPageHide(listener) {
        window.addEventListener("pagehide", listener);
      },
      desktop,
    },
    throughGlobal,
  );
}
