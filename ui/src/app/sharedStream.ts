// The web host's event stream, one per browser for all its pages. A browser
// keeps only six connections to one host; a stream in every tab would take
// them all and leave no connection for a frame or a call. So the tabs choose
// one of them (a lock held as long as that page lives): it reads the host's
// desktop stream, which carries every window's messages, and passes each on
// to the other tabs. When it closes, the next tab takes over from the last
// message all of them have.

export const SHARED_STREAM_LOCK = "marlovent-event-stream";
export const SHARED_STREAM_CHANNEL = "marlovent-event-stream";

// What a tab passes on: the stream's data line and the message's number.
export interface SharedLine {
  id: string;
  data: string;
}

export interface StreamSource {
  onmessage: ((event: { data: unknown; lastEventId: string }) => void) | null;
}

export interface LineChannel {
  postMessage(line: SharedLine): void;
  onmessage: ((event: { data: unknown }) => void) | null;
}

export interface SharedStreamEnvironment {
  openSource(url: string): StreamSource;
  // None where the browser lacks channels or locks: the tab reads on its own.
  channel?: () => LineChannel;
  holdLock?: (name: string, held: () => Promise<never>) => void;
}

export function sharedStreamUrl(lastId: string): string {
  return /^[0-9]+$/.test(lastId) ? `/events?wid=desktop&since=${lastId}` : "/events?wid=desktop";
}

function isSharedLine(value: unknown): value is SharedLine {
  return !!value && typeof value === "object" && typeof (value as SharedLine).data === "string" &&
    typeof (value as SharedLine).id === "string";
}

export function joinSharedStream(onData: (data: string) => void, env: SharedStreamEnvironment): void {
  if (!env.channel || !env.holdLock) {
    const source = env.openSource(sharedStreamUrl(""));
    source.onmessage = (event) => onData(String(event.data));
    return;
  }
  const channel = env.channel();
  let lastId = "";
  channel.onmessage = (event) => {
    if (!isSharedLine(event.data)) return;
    if (event.data.id !== "") lastId = event.data.id;
    onData(event.data.data);
  };
  env.holdLock(SHARED_STREAM_LOCK, () => {
    const source = env.openSource(sharedStreamUrl(lastId));
    source.onmessage = (event) => {
      const line = { id: event.lastEventId, data: String(event.data) };
      if (line.id !== "") lastId = line.id;
      channel.postMessage(line);
      onData(line.data);
    };
    // Held until the page goes: the browser then lets the next tab have it.
    return new Promise<never>(() => undefined);
  });
}

// The data lines of one window's page: its messages, unwrapped.
export function messagesOfPage(wid: string, onMessage: (data: string) => void): (data: string) => void {
  return (data) => {
    let line: unknown;
    try {
      line = JSON.parse(data);
    } catch {
      return;
    }
    if (!line || typeof line !== "object") return;
    const { wid: target, message } = line as { wid?: unknown; message?: unknown };
    if (target === wid && message && typeof message === "object") onMessage(JSON.stringify(message));
  };
}

// The browser's own: a tab without channels or locks reads on its own.
export function browserSharedStream(): SharedStreamEnvironment {
  const locks = typeof navigator !== "undefined" ? navigator.locks : undefined;
  return {
    openSource: (url) => new EventSource(url) as unknown as StreamSource,
    channel:
      typeof BroadcastChannel === "function"
        ? () => new BroadcastChannel(SHARED_STREAM_CHANNEL) as unknown as LineChannel
        : undefined,
    holdLock: locks ? (name, held) => void locks.request(name, held).catch(() => undefined) : undefined,
  };
}
