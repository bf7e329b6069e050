import { describe, expect, it } from "vitest";
import { fakeHost } from "../app/testing";
import { FakeTimers, flush } from "../app/fakeTimers";
import { scheduleStartupUpdateCheck } from "./startupCheck";
import { installFailureText, progressPercent, releaseNoteLines, UpdateFlow } from "./updateFlow";

describe("update flow", () => {
  it.each([
    [0, null, null],
    [10, 0, null],
    [25, 100, 25],
    [150, 100, 100],
    [1, 3, 33],
  ])("%d of %j bytes is %j %", (downloaded, total, percent) => {
    expect(progressPercent(downloaded, total)).toBe(percent);
  });

  it.each([
    ["更新をインストールできませんでした: pkexec（polkit）がないため", "更新をインストールできませんでした: pkexec（polkit）がないため"],
    ["更新をインストールできませんでした", "更新をインストールできませんでした"],
    ["Command download_and_install_update not allowed by ACL", "更新をインストールできませんでした"],
    [new Error("network"), "更新をインストールできませんでした"],
  ])("an install failure %j shows %j", (error, text) => {
    expect(installFailureText(error)).toBe(text);
  });

  it("shows the reason the back end gives for a refused install", async () => {
    const reason = "更新をインストールできませんでした: 管理者の認証が拒否されたか、求められなかったため、何もインストールされていません";
    fakeHost((call) => {
      if (call.cmd === "check_for_update") return { version: "0.2.0", currentVersion: "0.1.0", notes: null, date: null };
      if (call.cmd === "download_and_install_update") throw reason;
      return null;
    });
    const flow = new UpdateFlow(new FakeTimers());
    await flow.check();
    await flow.install();
    expect(flow.message).toEqual({ text: reason, tone: "error" });
    expect(flow.phase).toBe("idle");
  });

  it("keeps at most six trimmed note lines", () => {
    expect(releaseNoteLines(" a \r\n\r\nb\nc\nd\ne\nf\ng")).toEqual(["a", "b", "c", "d", "e", "f"]);
  });

  it("最新です goes after 4.2 s; a failed check stays", async () => {
    let fail = false;
    fakeHost((call) => {
      if (call.cmd === "check_for_update") {
        if (fail) throw "network";
        return null;
      }
      return null;
    });
    const timers = new FakeTimers();
    const flow = new UpdateFlow(timers);
    await flow.check();
    expect(flow.message).toEqual({ text: "最新です", tone: "info" });
    await timers.advance(4199);
    expect(flow.message).not.toBeNull();
    await timers.advance(1);
    expect(flow.message).toBeNull();
    fail = true;
    await flow.check();
    await timers.advance(10_000);
    expect(flow.message).toEqual({ text: "更新を確認できませんでした", tone: "error" });
  });

  it("the start-up check runs 7 s after start only when the setting is on", async () => {
    for (const enabled of [false, true]) {
      const host = fakeHost((call) => (call.cmd === "get_settings" ? { updateCheckOnStartupEnabled: enabled } : { version: "0.2.0", currentVersion: "0.1.0" }));
      const timers = new FakeTimers();
      const found: unknown[] = [];
      scheduleStartupUpdateCheck(timers, (info) => found.push(info));
      await timers.advance(6999);
      expect(host.calls).toHaveLength(0);
      await timers.advance(1);
      await flush();
      expect(host.calls.map((c) => c.cmd)).toEqual(enabled ? ["get_settings", "check_for_update"] : ["get_settings"]);
      expect(found).toHaveLength(enabled ? 1 : 0);
    }
  });
});
