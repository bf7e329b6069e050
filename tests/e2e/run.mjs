// End-to-end: starts `marlovent` on the web host over the sim desktop with a
// fresh data folder, reads its URL line and drives the page in Chromium.
//   node run.mjs PATH/TO/marlovent
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { check, chromium, chromiumArgs, fail, finish, programArgument, startProgram, test, until, patience } from "./harness.mjs";

const program = programArgument("run.mjs");

const dataHome = mkdtempSync(join(tmpdir(), "marlovent-e2e-"));
const userData = mkdtempSync(join(tmpdir(), "marlovent-e2e-chromium-"));
const { child, url } = startProgram(program, dataHome);
let context;
try {
  const link = await url;
  const origin = new URL(link).origin;
  // A fresh profile of our own: nothing carried over between runs.
  context = await chromium.launchPersistentContext(userData, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      ...chromiumArgs,
    ],
  });
  context.setDefaultTimeout(patience);
  const page = context.pages()[0] ?? (await context.newPage());

  // Before the printed link was opened the browser has no cookie.
  await test("a request without the token is refused", async () => {
    for (const path of ["/", "/desktop", "/index.html", "/events?wid=desktop", "/sim/state"]) {
      const response = await page.goto(origin + path);
      check(response.status() === 403, `${path}: ${response.status()}`);
    }
    const wrong = await page.goto(`${origin}/?t=${"0".repeat(64)}`);
    check(wrong.status() === 403, `wrong token: ${wrong.status()}`);
    const posted = await context.request.post(`${origin}/ipc`, {
      headers: { Origin: origin },
      data: { wid: "x", id: 1, cmd: "get_current_app_version" },
    });
    check(posted.status() === 403, `ipc without cookie: ${posted.status()}`);
  });

  await test("the printed link opens the desktop with the main window's page", async () => {
    const response = await page.goto(link);
    check(response && response.ok(), `status ${response?.status()}`);
    check(new URL(page.url()).pathname === "/desktop", `landed on ${page.url()}`);
    check(!page.url().includes("t="), "the token stays in the address bar");
    const csp = (await response.allHeaders())["content-security-policy"];
    check(csp?.startsWith("default-src 'self'; script-src 'self';"), `CSP ${csp}`);
    const main = page.frameLocator('iframe[data-label="main"]');
    await main.locator('[data-view="MainWindow"]').waitFor({ timeout: patience });
    // The page's own command client, the one its views call.
    const frame = page.frames().find((f) => new URL(f.url()).pathname === "/index.html");
    check(frame, "no main frame");
    const version = await frame.evaluate(() => window.__marlovent.invoke("get_current_app_version"));
    check(version === "0.1.0", `version ${JSON.stringify(version)}`);
    if (process.env.MARLOVENT_E2E_SCREENSHOT) await page.screenshot({ path: process.env.MARLOVENT_E2E_SCREENSHOT });
  });

  await test("a load asks for every file as what it is and finds each: no refused preload, no missing file", async () => {
    const complaints = [];
    const listen = (m) => {
      if (m.type() === "error" || m.type() === "warning") complaints.push(`${m.type()}: ${m.text()} ${m.location().url ?? ""}`);
    };
    page.on("console", listen);
    const response = await page.goto(link);
    const main = page.frameLocator('iframe[data-label="main"]');
    await main.locator('[data-view="MainWindow"]').waitFor({ timeout: patience });
    // Every script the header names preloaded as a module, each style
    // sheet as a style.
    const header = (await response.allHeaders())["link"] ?? "";
    for (const item of header.split(", ").filter(Boolean)) {
      const [target, ...how] = item.split("; ");
      const kind = target.endsWith(".js>") ? "rel=modulepreload" : target.endsWith(".css>") ? "rel=preload" : "?";
      check(how[0] === kind, `${target} announced as ${how.join("; ")}`);
    }
    check(header.includes(".js>; rel=modulepreload") && header.includes(".css>; rel=preload; as=style"), `link ${header}`);
    // The page's own frames and the tab's icon have loaded by the time the
    // window's page has run its first query.
    await until(async () => (await main.locator(".history-skeleton").count()) === 0, "the first query");
    await until(() => page.evaluate(() => document.readyState === "complete"), "the tab loaded");
    page.off("console", listen);
    check(complaints.length === 0, complaints.join("\n"));
    // The tab's icon: declared, so the browser asks for no /favicon.ico the
    // host does not have, and served.
    const icon = await page.evaluate(() => document.querySelector('link[rel="icon"]')?.href ?? null);
    check(icon !== null, "no icon declared: the browser asks for /favicon.ico and gets 404");
    const served = await context.request.get(icon);
    check(served.status() === 200 && served.headers()["content-type"].startsWith("image/svg+xml"), `icon ${served.status()}`);
  });

  await test("the cookie is HttpOnly and SameSite=Strict", async () => {
    const cookies = await context.cookies(origin);
    check(cookies.length === 1, `cookies ${JSON.stringify(cookies.map((c) => c.name))}`);
    check(cookies[0].httpOnly && cookies[0].sameSite === "Strict", JSON.stringify(cookies[0]));
    check((await page.evaluate(() => document.cookie)) === "", "the page can read the token");
  });

  await test("the page's command client answers from inside the main frame", async () => {
    const frame = page.frames().find((f) => new URL(f.url()).pathname === "/index.html");
    check(frame, "no main frame");
    const answer = await frame.evaluate(async () => {
      const call = (cmd, args) =>
        window.__marlovent.invoke(cmd, args).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
      return {
        version: await call("get_current_app_version"),
        refused: await call("plugin:dialog|message", { message: "x" }),
        missing: await call("no_such_command"),
      };
    });
    check(answer.version.ok && answer.version.value === "0.1.0", JSON.stringify(answer.version));
    check(answer.refused.error === "Command plugin:dialog|message not allowed by ACL", JSON.stringify(answer.refused));
    check(answer.missing.error === "Command no_such_command not found", JSON.stringify(answer.missing));
    // The content security policy: markup that got into the page runs no script.
    const inline = await frame.evaluate(async () => {
      const script = document.createElement("script");
      script.textContent = "window.__marloventInlineRan = true";
      document.head.append(script);
      await new Promise((r) => setTimeout(r, 200));
      return window.__marloventInlineRan === true;
    });
    check(!inline, "an inline script ran");
  });

  await test("every window's page: plugin:dialog|message is refused, an application command answers", async () => {
    const frameOf = async (label) => {
      const element = page.locator(`iframe[data-label="${label}"]`);
      await element.waitFor({ state: "attached", timeout: patience });
      const frame = await (await element.elementHandle()).contentFrame();
      await frame.waitForFunction(() => window.__marlovent?.invoke !== undefined, null, { timeout: patience });
      return frame;
    };
    // Through each page's own command client.
    const calls = async (frame, list) =>
      frame.evaluate(async (list) => {
        const out = [];
        for (const [cmd, args] of list) {
          out.push(await window.__marlovent.invoke(cmd, args).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error })));
        }
        return out;
      }, list);
    const popups = [
      ["marlovent-image-preview", "image"],
      ["marlovent-text-preview", "text"],
      ["marlovent-snippet-candidates", "snippet-candidates"],
      ["marlovent-image-viewer", "image-viewer"],
      ["marlovent-library", "library"],
    ];
    const main = await frameOf("main");
    const made = await calls(
      main,
      popups.map(([label, preview]) => [
        "plugin:webview|create_webview_window",
        { options: { label, url: `index.html?preview=${preview}`, visible: false } },
      ]),
    );
    check(made.every((a) => a.ok), `creating the windows: ${JSON.stringify(made)}`);
    for (const label of ["main", ...popups.map(([l]) => l)]) {
      const [refused, version, settings] = await calls(await frameOf(label), [
        ["plugin:dialog|message", { message: "x" }],
        ["get_current_app_version"],
        ["get_settings"],
      ]);
      check(refused.ok === false && refused.error === "Command plugin:dialog|message not allowed by ACL",
        `${label}: ${JSON.stringify(refused)}`);
      check(version.ok && version.value === "0.1.0", `${label}: ${JSON.stringify(version)}`);
      check(settings.ok && typeof settings.value === "object", `${label}: ${JSON.stringify(settings).slice(0, 200)}`);
    }
  });

  await test("events reach a window's page through the desktop's stream", async () => {
    const frame = page.frames().find((f) => new URL(f.url()).pathname === "/index.html");
    const pushed = await frame.evaluate(async () => {
      const seen = [];
      const deliver = window.__marlovent.deliver;
      window.__marlovent.deliver = (m) => {
        seen.push(m);
        deliver(m);
      };
      const wid = new URLSearchParams(location.search).get("wid");
      const call = async (cmd, args) =>
        (await fetch("/ipc", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ wid, id: 2, cmd, args }) })).json();
      const target = { kind: "Window", label: "main" };
      await call("plugin:event|listen", { event: "library:changed", target, handler: 900 });
      await call("plugin:event|emit", { event: "library:changed", payload: { reason: "e2e" } });
      for (const end = Date.now() + 60_000; seen.length === 0 && Date.now() < end; ) await new Promise((r) => setTimeout(r, 50));
      return seen;
    });
    check(pushed.length === 1, JSON.stringify(pushed));
    check(pushed[0].handler === 900 && pushed[0].payload.reason === "e2e", JSON.stringify(pushed[0]));
  });

  await test("a request from another origin is refused, with the cookie", async () => {
    const wid = await page.locator('iframe[data-label="main"]').getAttribute("data-wid");
    const body = { wid, id: 1, cmd: "get_current_app_version" };
    const foreign = await context.request.post(`${origin}/ipc`, { headers: { Origin: "http://evil.example" }, data: body });
    check(foreign.status() === 403, `foreign origin: ${foreign.status()}`);
    const none = await context.request.post(`${origin}/ipc`, { data: body });
    check(none.status() === 403, `no origin: ${none.status()}`);
    const rebound = await context.request.get(`${origin}/desktop`, { headers: { Host: "attacker.example" } });
    check(rebound.status() === 403, `other host name: ${rebound.status()}`);
    const ours = await context.request.post(`${origin}/ipc`, { headers: { Origin: origin }, data: body });
    check(ours.status() === 200 && (await ours.json()).value === "0.1.0", `our origin: ${ours.status()}`);
  });

  await test("the asset route serves only the scope", async () => {
    const database = encodeURIComponent(join(dataHome, "com.marlovent.app", "marlovent.sqlite3"));
    const response = await context.request.get(`${origin}/asset/${database}`);
    check(response.status() === 403, `database: ${response.status()}`);
    check(response.headers()["x-content-type-options"] === "nosniff", "nosniff missing");
    const thumbs = join(dataHome, "com.marlovent.app", "clipboard-images", "thumbs");
    mkdirSync(thumbs, { recursive: true });
    writeFileSync(join(thumbs, "image_a.png"), "\x89PNG thumbnail");
    const thumb = await context.request.get(`${origin}/asset/${encodeURIComponent(join(thumbs, "image_a.png"))}`);
    check(thumb.status() === 200 && thumb.headers()["content-type"] === "image/png", `thumbnail: ${thumb.status()}`);
    check(thumb.headers()["x-content-type-options"] === "nosniff", "nosniff missing on a served file");
    const posted = await context.request.post(`${origin}/asset/${encodeURIComponent(join(thumbs, "image_a.png"))}`, {
      headers: { Origin: origin },
    });
    check(posted.status() === 403, `POST to an asset: ${posted.status()}`);
    const outside = join(dataHome, "outside");
    mkdirSync(outside, { recursive: true });
    writeFileSync(join(outside, "secret.png"), "secret");
    symlinkSync(join(outside, "secret.png"), join(thumbs, "escape.png"));
    const refused = {
      "a .. path": `/asset/${encodeURIComponent(join(thumbs, "..", "..", "marlovent.sqlite3"))}`,
      "a percent-encoded ..": `/asset/${encodeURIComponent(thumbs)}%2F%2e%2e%2F%2E%2E%2Fmarlovent.sqlite3`,
      "a link out of the scope": `/asset/${encodeURIComponent(join(thumbs, "escape.png"))}`,
      "the scope folder itself": `/asset/${encodeURIComponent(thumbs)}`,
    };
    for (const [what, path] of Object.entries(refused)) {
      const answer = await context.request.get(origin + path);
      check(answer.status() === 403, `${what}: ${answer.status()}`);
      check(!(await answer.text()).includes("secret"), `${what}: the file's bytes came back`);
    }
  });

  await test("the sim controls drive the scenario", async () => {
    const post = (path, data) => context.request.post(`${origin}${path}`, { headers: { Origin: origin }, data });
    check((await post("/sim/clipboard", { text: "コピー" })).ok(), "clipboard");
    const state = await (await context.request.get(`${origin}/sim/state`)).json();
    check(state.clipboard.CF_UNICODETEXT === "コピー", JSON.stringify(state.clipboard));
    const main = state.windows.find((w) => w.label === "main");
    check(main && main.visible && main.skipTaskbar && !main.decorations, JSON.stringify(main));
  });
} catch (error) {
  fail("start-up", error);
} finally {
  await context?.close().catch(() => undefined);
  child.kill("SIGTERM");
  rmSync(dataHome, { recursive: true, force: true });
  rmSync(userData, { recursive: true, force: true });
}

finish();
