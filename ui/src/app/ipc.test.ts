import { describe, expect, it } from "vitest";
import { emit, emitTo, listen, once } from "./events";
import { fakeHost } from "./testing";
import { invoke } from "./ipc";

describe("invoke", () => {
  it("sends the name and the arguments object, and hands back the value", async () => {
    const host = fakeHost(() => ({ a: 1 }));
    await expect(invoke("get_settings")).resolves.toEqual({ a: 1 });
    await invoke("delete_clipboard_item", { id: 5 });
    expect(host.calls.map(({ cmd, args }) => ({ cmd, args }))).toEqual([
      { cmd: "get_settings", args: undefined },
      { cmd: "delete_clipboard_item", args: { id: 5 } },
    ]);
    expect(new Set(host.calls.map((c) => c.id)).size).toBe(2);
  });

  it("rejects with the host's message string unchanged", async () => {
    fakeHost(() => {
      throw "履歴を取得できませんでした";
    });
    await expect(invoke("query_history_items", { request: {} })).rejects.toBe("履歴を取得できませんでした");
  });
});

describe("events", () => {
  it("routes pushed events to their handler until unlistened", async () => {
    let nextId = 40;
    const host = fakeHost((call) => (call.cmd === "plugin:event|listen" ? nextId++ : null));
    const seen: unknown[] = [];
    const unlisten = await listen("library:changed", (e) => seen.push(e.payload));
    const listenCall = host.calls[0];
    expect(listenCall.cmd).toBe("plugin:event|listen");
    expect(listenCall.args).toMatchObject({ event: "library:changed", target: { kind: "Any" } });
    const handler = listenCall.args!.handler as number;

    host.push({ event: "library:changed", id: 40, handler, payload: { reason: "a" } });
    host.push({ event: "library:changed", id: 99, handler: handler + 1, payload: "someone else's" });
    unlisten();
    host.push({ event: "library:changed", id: 40, handler, payload: { reason: "late" } });
    await new Promise((r) => setTimeout(r, 0));
    expect(seen).toEqual([{ reason: "a" }]);
    expect(host.calls[1]).toMatchObject({ cmd: "plugin:event|unlisten", args: { event: "library:changed", eventId: 40 } });
  });

  it("once runs its handler for the first event only", async () => {
    const host = fakeHost(() => 1);
    const seen: unknown[] = [];
    await once("x", (e) => seen.push(e.payload));
    const handler = host.calls[0].args!.handler as number;
    host.push({ event: "x", id: 1, handler, payload: 1 });
    host.push({ event: "x", id: 1, handler, payload: 2 });
    expect(seen).toEqual([1]);
  });

  it("emits to every window or to one label", async () => {
    const host = fakeHost(() => null);
    await emit("i18n:language-changed", { language: "en" });
    await emitTo("main", "marlovent-text-preview-ready", { requestId: 3 });
    expect(host.calls.map(({ cmd, args }) => ({ cmd, args }))).toEqual([
      { cmd: "plugin:event|emit", args: { event: "i18n:language-changed", payload: { language: "en" } } },
      { cmd: "plugin:event|emit_to", args: { label: "main", event: "marlovent-text-preview-ready", payload: { requestId: 3 } } },
    ]);
  });
});

describe("channels", () => {
  it("hands messages over in the order sent, whatever order they arrive in", () => {
    const host = fakeHost(() => null);
    const seen: unknown[] = [];
    const name = host.client.openChannel((m) => seen.push(m));
    expect(name).toMatch(/^__CHANNEL__:\d+$/);
    const channel = Number(name.split(":")[1]);
    host.push({ channel, index: 1, message: "b" });
    expect(seen).toEqual([]);
    host.push({ channel, index: 0, message: "a" });
    host.push({ channel, index: 2, message: "c" });
    host.push({ channel: channel + 1, index: 0, message: "not ours" });
    expect(seen).toEqual(["a", "b", "c"]);
  });
});
