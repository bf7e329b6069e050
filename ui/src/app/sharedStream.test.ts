import { describe, expect, it } from "vitest";

import {
  type LineChannel,
  type SharedLine,
  type SharedStreamEnvironment,
  type StreamSource,
  joinSharedStream,
  messagesOfPage,
  sharedStreamUrl,
} from "./sharedStream";

// One browser: tabs share a lock (granted in turn) and a channel (every tab
// but the sender hears a line), as the browser's own do.
function browser() {
  const opened: { tab: number; url: string; source: StreamSource }[] = [];
  const channels: { tab: number; channel: LineChannel }[] = [];
  const waiting: { tab: number; run: () => void }[] = [];
  let holder: number | null = null;
  const grantNext = () => {
    const next = waiting.shift();
    if (!next) return;
    holder = next.tab;
    next.run();
  };
  const tab = (n: number): SharedStreamEnvironment => ({
    openSource(url) {
      const source: StreamSource = { onmessage: null };
      opened.push({ tab: n, url, source });
      return source;
    },
    channel() {
      const channel: LineChannel = {
        onmessage: null,
        postMessage(line: SharedLine) {
          for (const other of channels) if (other.channel !== channel) other.channel.onmessage?.({ data: line });
        },
      };
      channels.push({ tab: n, channel });
      return channel;
    },
    holdLock(_name, held) {
      waiting.push({ tab: n, run: () => void held() });
      if (holder === null) grantNext();
    },
  });
  // The holder's page closes: its lock goes to the next tab waiting.
  const closeHolder = () => {
    const gone = holder;
    for (let i = channels.length - 1; i >= 0; i--) if (channels[i].tab === gone) channels.splice(i, 1);
    holder = null;
    grantNext();
  };
  const send = (id: string, data: string) => opened.at(-1)?.source.onmessage?.({ data, lastEventId: id });
  return { tab, opened, closeHolder, send };
}

describe("the browser's one event stream", () => {
  it("is read by one tab and reaches every tab, and the next tab takes over where they were", () => {
    const b = browser();
    const got: string[][] = [[], [], []];
    for (let n = 0; n < 3; n++) joinSharedStream((data) => void got[n].push(data), b.tab(n));
    expect(b.opened.map((o) => [o.tab, o.url])).toEqual([[0, "/events?wid=desktop"]]);

    b.send("", "state");
    b.send("7", "seven");
    expect(got).toEqual([
      ["state", "seven"],
      ["state", "seven"],
      ["state", "seven"],
    ]);

    b.closeHolder();
    expect(b.opened.map((o) => [o.tab, o.url])).toEqual([
      [0, "/events?wid=desktop"],
      [1, "/events?wid=desktop&since=7"],
    ]);
    b.send("8", "eight");
    expect(got[1].at(-1)).toBe("eight");
    expect(got[2].at(-1)).toBe("eight");
    expect(got[0].at(-1)).toBe("seven");
  });

  it("reads on its own where the browser offers no lock", () => {
    const opened: string[] = [];
    const got: string[] = [];
    const source: StreamSource = { onmessage: null };
    joinSharedStream((data) => void got.push(data), {
      openSource: (url) => {
        opened.push(url);
        return source;
      },
    });
    source.onmessage?.({ data: "x", lastEventId: "1" });
    expect(opened).toEqual(["/events?wid=desktop"]);
    expect(got).toEqual(["x"]);
  });

  it.each([
    ["", "/events?wid=desktop"],
    ["12", "/events?wid=desktop&since=12"],
    ["1&wid=x", "/events?wid=desktop"],
  ])("resumes after %j at %s", (id, url) => {
    expect(sharedStreamUrl(id)).toBe(url);
  });

  it("gives a window's page only its own messages", () => {
    const got: string[] = [];
    const take = messagesOfPage("w1", (data) => void got.push(data));
    take(JSON.stringify({ wid: "w1", message: { n: 1 } }));
    take(JSON.stringify({ wid: "w2", message: { n: 2 } }));
    take(JSON.stringify({ desktop: { windows: [] } }));
    take("not json");
    expect(got).toEqual(['{"n":1}']);
  });
});
