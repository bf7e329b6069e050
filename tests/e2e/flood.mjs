// The web host under floods of connections, on the real program: a hundred
// reconnecting clients without the token while new pages open and a client
// makes one connection per call, and two hundred of the page's own open
// connections calling at about 300 calls a second. Every page must show the
// new copy and every call must be answered.
import { mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { check, chromium, chromiumArgs, fail, finish, patience, programArgument, startProgram, test, until } from "./harness.mjs";

const program = programArgument("flood.mjs");
const dataHome = mkdtempSync(join(tmpdir(), "marlovent-e2e-flood-"));
const { child, url } = startProgram(program, dataHome);
let browser;
const floods = [];

// Clients that never show the token: half send a head and are refused, half
// send nothing and wait to be cut off; each connects again as soon as its
// connection ends.
function tokenlessFlood(port, count) {
  const flood = { stopped: false, connects: 0, sockets: new Set() };
  const host = `127.0.0.1:${port}`;
  const connect = (sendsHead) => {
    if (flood.stopped) return;
    flood.connects += 1;
    const socket = net.connect(port, "127.0.0.1");
    flood.sockets.add(socket);
    socket.on("connect", () => {
      if (sendsHead) socket.write(`GET /desktop HTTP/1.1\r\nHost: ${host}\r\n\r\n`);
    });
    socket.on("data", () => undefined);
    socket.on("error", () => undefined);
    socket.on("close", () => {
      flood.sockets.delete(socket);
      setImmediate(() => connect(sendsHead));
    });
  };
  for (let i = 0; i < count; i++) connect(i % 2 === 0);
  flood.stop = () => {
    flood.stopped = true;
    for (const socket of flood.sockets) socket.destroy();
  };
  floods.push(flood);
  return flood;
}

// One call of the page's on a connection of its own: the answer's JSON, or
// the error that cut it.
function callOnNewConnection(port, cookie, wid, cmd) {
  const host = `127.0.0.1:${port}`;
  const body = JSON.stringify({ wid, id: 1, cmd, args: {} });
  return new Promise((resolve) => {
    const request = http.request(
      {
        host: "127.0.0.1", port, method: "POST", path: "/ipc", agent: false, timeout: patience,
        headers: { Host: host, Origin: `http://${host}`, Cookie: cookie, "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) },
      },
      (response) => {
        let text = "";
        response.on("data", (chunk) => (text += chunk));
        response.on("end", () => {
          try {
            resolve({ status: response.statusCode, answer: JSON.parse(text) });
          } catch {
            resolve({ status: response.statusCode, error: `not JSON: ${text.slice(0, 80)}` });
          }
        });
        response.on("error", (error) => resolve({ error: String(error) }));
      },
    );
    request.on("timeout", () => request.destroy(new Error("no answer")));
    request.on("error", (error) => resolve({ error: String(error) }));
    request.end(body);
  });
}

// A connection of the page's that stays open and calls on it again and
// again, as a browser's kept-alive connection does.
function keptConnection(port, cookie, wid) {
  const host = `127.0.0.1:${port}`;
  const socket = net.connect(port, "127.0.0.1");
  socket.on("error", () => undefined);
  let received = Buffer.alloc(0);
  let waiting = null;
  socket.on("data", (chunk) => {
    received = Buffer.concat([received, chunk]);
    const end = received.indexOf("\r\n\r\n");
    if (end < 0 || !waiting) return;
    const head = received.subarray(0, end).toString();
    const length = Number(/content-length: *(\d+)/i.exec(head)?.[1] ?? 0);
    if (received.length < end + 4 + length) return;
    const body = received.subarray(end + 4, end + 4 + length).toString();
    received = received.subarray(end + 4 + length);
    const done = waiting;
    waiting = null;
    done({ status: Number(head.split(" ")[1]), body });
  });
  const ended = new Promise((resolve) => socket.on("close", resolve));
  const ready = new Promise((resolve) => socket.on("connect", resolve));
  const call = async (id) => {
    await ready;
    const body = JSON.stringify({ wid, id, cmd: "get_current_app_version", args: {} });
    const answered = new Promise((resolve) => (waiting = resolve));
    socket.write(
      `POST /ipc HTTP/1.1\r\nHost: ${host}\r\nOrigin: http://${host}\r\nCookie: ${cookie}\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`,
    );
    const closed = ended.then(() => ({ error: "closed" }));
    const late = new Promise((resolve) => setTimeout(() => resolve({ error: "no answer" }), patience));
    return Promise.race([answered, closed, late]);
  };
  return { call, close: () => socket.destroy() };
}

try {
  const link = await url;
  const origin = new URL(link).origin;
  const port = Number(new URL(link).port);
  const cookie = await new Promise((resolve, reject) => {
    http.get(link, { headers: { Host: `127.0.0.1:${port}` }, agent: false }, (response) => {
      response.resume();
      resolve((response.headers["set-cookie"]?.[0] ?? "").split(";")[0]);
    }).on("error", reject);
  });
  check(cookie.startsWith("marlovent_token_"), `cookie ${cookie}`);
  const state = async () => {
    const answer = await fetch(`${origin}/sim/state`, { headers: { Cookie: cookie } });
    return answer.json();
  };
  const mainWid = (await state()).windows.find((w) => w.label === "main").wid;
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumArgs });

  await test("a hundred reconnecting connections without the token: new pages show a new copy, every call is answered", async () => {
    const flood = tokenlessFlood(port, 100);
    await until(async () => flood.connects >= 1000, "the flood under way");
    // New pages, each in a browser of its own (its own cookie, its own stream).
    const pages = [];
    for (let i = 0; i < 4; i++) {
      const context = await browser.newContext();
      context.setDefaultTimeout(patience);
      const page = await context.newPage();
      await page.goto(link);
      pages.push(page);
    }
    const mainOf = (page) => page.frameLocator('iframe[data-label="main"]');
    for (const page of pages) await mainOf(page).locator('[data-view="MainWindow"]').waitFor();
    const text = "copied during the flood";
    const copied = await fetch(`${origin}/sim/clipboard`, {
      method: "POST",
      headers: { Cookie: cookie, Origin: origin, "Content-Type": "application/json" },
      body: JSON.stringify({ text }),
    });
    check(copied.ok, `sim clipboard ${copied.status}`);
    for (const [i, page] of pages.entries()) {
      await until(async () => (await mainOf(page).locator(".clipboard-card-content").allTextContents()).includes(text), `the copy on new page ${i}`);
    }
    // One connection per call, as a client without keep-alive makes them.
    const outcomes = [];
    for (let i = 0; i < 200; i++) outcomes.push(await callOnNewConnection(port, cookie, mainWid, "get_current_app_version"));
    const lost = outcomes.filter((o) => o.status !== 200 || o.answer?.ok !== true);
    check(lost.length === 0, `${lost.length} of 200 calls lost, first ${JSON.stringify(lost[0])}`);
    check(flood.connects > 1000 && !flood.stopped, "the flood went on throughout");
    flood.stop();
    for (const page of pages) await page.context().close();
  });

  await test("two hundred of the page's connections open at once, calling about 300 times a second: every call is answered", async () => {
    const connections = Array.from({ length: 200 }, () => keptConnection(port, cookie, mainWid));
    const outcomes = [];
    // Each connection calls every 2/3 s, for six rounds.
    for (let round = 0; round < 6; round++) {
      const started = Date.now();
      outcomes.push(...(await Promise.all(connections.map((c, i) => c.call(round * 1000 + i)))));
      await new Promise((r) => setTimeout(r, Math.max(0, 667 - (Date.now() - started))));
    }
    for (const c of connections) c.close();
    const lost = outcomes.filter((o) => o.status !== 200 || !o.body.includes('"ok":true'));
    check(lost.length === 0, `${lost.length} of ${outcomes.length} calls lost, first ${JSON.stringify(lost[0])}`);
  });
} catch (error) {
  fail("flood suite", error);
} finally {
  for (const flood of floods) flood.stop();
  await browser?.close().catch(() => undefined);
  child.kill("SIGTERM");
  rmSync(dataHome, { recursive: true, force: true });
}
finish();
