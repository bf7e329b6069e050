// Web host figures: from the start of the desktop page to the main window's
// first history card painted, over a history of --items texts, in Debian's
// Chromium. Each round starts the program afresh over a copy of one
// generated history and opens the printed link in a fresh browser profile
// (nothing cached), then reloads the desktop once (what the browser kept).
// Where the time goes is printed beside it: the frame's document, its
// script and style sheet (asked, first byte, last byte), the page's stream
// connections, and the first list's call.
//
//   node bench/web_first_card.mjs PATH/TO/marlovent [--items 10000] [--rounds 3] [--screenshot FILE]
//
// The machine's load average is printed first and last; compare medians.
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

import { chromium, chromiumArgs, startProgram } from "../tests/e2e/harness.mjs";
import { load, makeHistory, median, stopped } from "./web_history.mjs";

function options() {
  const args = process.argv.slice(2);
  const out = { program: null, items: 10_000, rounds: 3, screenshot: null };
  for (let i = 0; i < args.length; i++) {
    if (args[i] === "--items") out.items = Number(args[++i]);
    else if (args[i] === "--rounds") out.rounds = Number(args[++i]);
    else if (args[i] === "--screenshot") out.screenshot = args[++i];
    else out.program = resolve(args[i]);
  }
  if (!out.program || !(out.items >= 0) || !(out.rounds >= 1)) {
    console.error("usage: node web_first_card.mjs PATH/TO/marlovent [--items N] [--rounds N] [--screenshot FILE]");
    process.exit(2);
  }
  return out;
}

// In every frame: the moment the first card is in the document and the
// frame after it has been painted, on the clock all frames share, and when
// each of the page's first calls went out and came back.
function watchFirstCard() {
  const now = () => performance.timeOrigin + performance.now();
  const calls = (window.__calls = []);
  const fetch = window.fetch.bind(window);
  window.fetch = async (url, init) => {
    let cmd = String(url);
    try {
      cmd = JSON.parse(String(init?.body ?? "null"))?.cmd ?? cmd;
    } catch {}
    const call = { cmd, asked: now(), done: null };
    calls.push(call);
    const response = await fetch(url, init);
    await response.clone().arrayBuffer().catch(() => null);
    call.done = now();
    return response;
  };
  const seen = () => {
    if (!document.querySelector(".clipboard-card")) return false;
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        window.__firstCardAt = performance.timeOrigin + performance.now();
        // Told through the console: asking the frame while it loads would
        // put the driver's own scripts on its thread.
        console.debug("marlovent-first-card");
      }),
    );
    return true;
  };
  const start = () => {
    if (seen()) return;
    const observer = new MutationObserver(() => {
      if (seen()) observer.disconnect();
    });
    observer.observe(document, { childList: true, subtree: true });
  };
  if (document.documentElement) start();
  else document.addEventListener("DOMContentLoaded", start);
}

const mainFrame = (page) =>
  page.frames().find((f) => {
    if (!URL.canParse(f.url())) return false;
    const u = new URL(f.url());
    return u.pathname === "/index.html" && !u.searchParams.get("preview");
  });

// One load of the desktop page, measured from its navigation start.
async function measureLoad(page, go) {
  const painted = page.waitForEvent("console", {
    predicate: (m) => m.text() === "marlovent-first-card",
    timeout: 30_000,
  });
  await Promise.all([painted, go()]);
  const at = await mainFrame(page).evaluate(() => window.__firstCardAt);
  const origin = await page.evaluate(() => performance.timeOrigin);
  const frame = mainFrame(page);
  const parts = await frame.evaluate((origin) => {
    const since = (t) => Math.round(performance.timeOrigin + t - origin);
    const timing = (e) => e && { asked: since(e.requestStart || e.fetchStart), firstByte: since(e.responseStart), done: since(e.responseEnd), bytes: e.transferSize };
    const resources = performance.getEntriesByType("resource");
    const first = (test) => resources.find((e) => test(e.name));
    const list = resources.filter((e) => e.name.includes("/ipc")).map((e) => timing(e));
    const call = (cmd) => {
      const c = window.__calls.find((c) => c.cmd === cmd);
      return c && { asked: Math.round(c.asked - origin), done: c.done && Math.round(c.done - origin) };
    };
    return {
      attach: call("/attach"),
      firstList: call("query_history_items"),
      document: timing(performance.getEntriesByType("navigation")[0]),
      script: timing(first((n) => /\/assets\/index-.*\.js$/.test(n))),
      style: timing(first((n) => /\/assets\/index-.*\.css$/.test(n))),
      calls: list.length,
      lastCallDone: list.length ? Math.max(...list.map((c) => c.done)) : null,
    };
  }, origin);
  const desktop = await page.evaluate(() => {
    const e = performance.getEntriesByType("navigation")[0];
    return { done: Math.round(e.responseEnd), scriptsDone: Math.round(e.domContentLoadedEventEnd) };
  });
  return { firstCardMs: Math.round(at - origin), desktop, ...parts };
}

async function round(opts, template, folder, index) {
  const dataHome = join(folder, `round-${index}`);
  cpSync(template, dataHome, { recursive: true });
  const userData = mkdtempSync(join(tmpdir(), "marlovent-first-card-chromium-"));
  const { child, url } = startProgram(opts.program, dataHome);
  let context;
  try {
    const link = await url;
    context = await chromium.launchPersistentContext(userData, {
      executablePath: "/usr/bin/chromium",
      headless: true,
      viewport: { width: 1280, height: 800 },
      args: chromiumArgs,
    });
    await context.addInitScript(watchFirstCard);
    const page = context.pages()[0] ?? (await context.newPage());
    // The browser's own start is not the page's: an empty page first.
    await page.goto("about:blank");
    // Event streams by the page that opened them: the desktop's one only.
    const streams = { desktop: 0, frames: 0 };
    page.on("request", (r) => {
      if (new URL(r.url()).pathname !== "/events") return;
      if (r.frame() === page.mainFrame()) streams.desktop++;
      else streams.frames++;
    });
    const cold = await measureLoad(page, () => page.goto(link));
    cold.streams = { ...streams };
    if (opts.screenshot && index === 0) await page.screenshot({ path: opts.screenshot });
    const warm = await measureLoad(page, () => page.reload());
    return { cold, warm };
  } finally {
    await context?.close().catch(() => undefined);
    await stopped(child);
    rmSync(dataHome, { recursive: true, force: true });
    rmSync(userData, { recursive: true, force: true });
  }
}

const opts = options();
console.log(`load before: ${load()}`);
const folder = mkdtempSync(join(tmpdir(), "marlovent-first-card-"));
try {
  const template = await makeHistory(opts.program, opts.items, folder);
  const rounds = [];
  for (let i = 0; i < opts.rounds; i++) {
    const r = await round(opts, template, folder, i);
    rounds.push(r);
    console.log(`round ${i + 1}: ${JSON.stringify(r)}`);
  }
  const figures = {
    items: opts.items,
    rounds: opts.rounds,
    coldFirstCardMs: median(rounds.map((r) => r.cold.firstCardMs)),
    warmFirstCardMs: median(rounds.map((r) => r.warm.firstCardMs)),
    coldScriptWaitMs: median(rounds.map((r) => r.cold.script && r.cold.script.firstByte - r.cold.script.asked)),
    coldScriptDoneMs: median(rounds.map((r) => r.cold.script?.done)),
    warmScriptBytes: median(rounds.map((r) => r.warm.script?.bytes)),
    coldFrameStreams: Math.max(...rounds.map((r) => r.cold.streams.frames)),
  };
  console.log(`figures: ${JSON.stringify(figures)}`);
} finally {
  rmSync(folder, { recursive: true, force: true });
  console.log(`load after: ${load()}`);
}
