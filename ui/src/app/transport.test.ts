import { describe, expect, it } from "vitest";
import { assetUrl } from "./assets";
import { gtkTransport, parseAnswer, parsePushed, type Pushed, type WebEnvironment, webTransport } from "./transport";
import { viewFor } from "./views";
import { sanitizePerfFields } from "./perf";

function webEnv(overrides: Partial<WebEnvironment> = {}) {
  const posts: { url: string; body: unknown }[] = [];
  const streams: string[] = [];
  const beacons: string[] = [];
  let hide = () => undefined as void;
  let onData: (d: string) => void = () => undefined;
  const env: WebEnvironment = {
    wid: "w1",
    fetch: (async (url: string, init: RequestInit) => {
      const body = JSON.parse(String(init.body));
      posts.push({ url, body });
      const reply = url === "/attach" ? { label: "marlovent-library" } : { id: body.id, ok: true, value: body.cmd };
      return new Response(JSON.stringify(reply), { status: 200 });
    }) as typeof fetch,
    openStream(wid, handler) {
      streams.push(wid);
      onData = handler;
    },
    sendBeacon(url) {
      beacons.push(url);
    },
    onPageHide(listener) {
      hide = listener;
    },
    ...overrides,
  };
  return { env, posts, streams, beacons, hidePage: () => hide(), data: (d: string) => onData(d) };
}

describe("the web transport", () => {
  it("attaches first, takes its label from the host and calls with its wid", async () => {
    const t = webEnv();
    const delivered: Pushed[] = [];
    const transport = await webTransport(t.env, (m) => delivered.push(m));
    expect(transport.label).toBe("marlovent-library");
    expect(t.posts[0]).toEqual({ url: "/attach", body: { wid: "w1" } });
    expect(t.streams).toEqual(["w1"]);
    const answer = await transport.call({ id: 4, cmd: "get_settings" });
    expect(answer).toEqual({ id: 4, ok: true, value: "get_settings" });
    expect(t.posts[1]).toEqual({ url: "/ipc", body: { wid: "w1", id: 4, cmd: "get_settings" } });
    t.data('{"event":"x","id":1,"handler":2,"payload":null}');
    t.data("not json");
    expect(delivered).toEqual([{ event: "x", id: 1, handler: 2, payload: null }]);
    t.hidePage();
    expect(t.beacons).toEqual(["/detach"]);
  });

  it("inside the desktop page takes its messages from the desktop's stream", async () => {
    const registered: string[] = [];
    const t = webEnv({ desktop: { register: (wid) => void registered.push(wid) } });
    await webTransport(t.env, () => undefined);
    expect(registered).toEqual(["w1"]);
    expect(t.streams).toEqual([]);
  });

  it("turns a refused request into a failed call", async () => {
    const t = webEnv({
      fetch: (async (url: string) =>
        url === "/attach" ? new Response('{"label":"main"}') : new Response("forbidden", { status: 403 })) as typeof fetch,
    });
    const transport = await webTransport(t.env, () => undefined);
    const answer = await transport.call({ id: 1, cmd: "x" });
    expect(answer.ok).toBe(false);
  });
});

describe("the gtk transport", () => {
  it("posts the call's JSON text and reads the reply in either form", async () => {
    const sent: string[] = [];
    const replies = ['{"id":1,"ok":true,"value":5}', { id: 2, ok: false, error: "no" }];
    const t = gtkTransport({
      __marloventHost: { kind: "gtk", label: "main" },
      webkit: { messageHandlers: { marlovent: { postMessage: async (text) => (sent.push(text), replies.shift()) } } },
    });
    expect(t?.label).toBe("main");
    expect(await t!.call({ id: 1, cmd: "a", args: { k: 1 } })).toEqual({ id: 1, ok: true, value: 5 });
    expect(await t!.call({ id: 2, cmd: "b" })).toEqual({ id: 2, ok: false, error: "no" });
    expect(JSON.parse(sent[0])).toEqual({ id: 1, cmd: "a", args: { k: 1 } });
    expect(gtkTransport({})).toBeNull();
  });

  it("refuses answers it cannot read", () => {
    expect(parseAnswer("{", 3)).toEqual({ id: 3, ok: false, error: "malformed answer" });
    expect(parseAnswer(42, 3).ok).toBe(false);
    expect(parsePushed('{"channel":1}')).toEqual({ channel: 1 });
    expect(parsePushed("[")).toBeNull();
  });
});

describe("asset URLs", () => {
  it("encode the whole path for either host", () => {
    expect(assetUrl("/d/clipboard-images/a b#.png", {})).toBe("/asset/%2Fd%2Fclipboard-images%2Fa%20b%23.png");
    expect(assetUrl("/x/../y", { __marloventHost: { kind: "gtk", label: "main" } })).toBe("asset://localhost/%2Fx%2F..%2Fy");
  });
});

describe("views", () => {
  it("choose by the preview parameter, the main window for anything else", () => {
    expect(viewFor("?preview=image")).toBe("ImagePreviewWindow");
    expect(viewFor("?preview=image-viewer&imagePath=x")).toBe("ImageViewerWindow");
    expect(viewFor("?preview=library&wid=1")).toBe("LibraryWindow");
    expect(viewFor("?preview=text")).toBe("TextPreviewWindow");
    expect(viewFor("?preview=snippet-candidates")).toBe("SnippetCandidatesWindow");
    expect(viewFor("")).toBe("MainWindow");
    expect(viewFor("?preview=settings")).toBe("MainWindow");
    expect(viewFor("?preview=toString")).toBe("MainWindow");
  });
});

describe("the performance trace", () => {
  it("keeps only safe characters of text fields, cut to 80", () => {
    expect(sanitizePerfFields({ a: "C:\\Users\\me/file 1.txt", n: 3, long: "x".repeat(100) })).toEqual({
      a: "C:_Users_me_file_1.txt", n: 3, long: "x".repeat(80),
    });
  });
});
