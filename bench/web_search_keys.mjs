// Web host figures for a search typed key by key: from the first key to
// the list settled on its last answer, how often the list changed on the
// way, and how many searches the page sent and had answered. The history is
// --items generated texts; the program and a fresh Chromium profile start
// afresh for every round.
//
//   node bench/web_search_keys.mjs PATH/TO/marlovent [--items 100000] [--rounds 3] [--text "invoice payment"]
//        [--delay 0] [--screenshot FILE] [--history DIR]
//
// --history is a data home made beforehand (bench/process_figures.py's
// make_history), so that other measures can search the same texts.
// --delay is the pause between two keys in ms. The machine's load average
// is printed first and last; compare medians.
import { cpSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

import { chromium, chromiumArgs, mainWindowOf, startProgram, until } from "../tests/e2e/harness.mjs";
import { load, makeHistory, median, stopped } from "./web_history.mjs";

function options() {
  const args = process.argv.slice(2);
  const out = { program: null, items: 100_000, rounds: 3, text: "invoice payment", delay: 0, screenshot: null, history: null };
  for (let i = 0; i < args.length; i++) {
    if (args[i] === "--items") out.items = Number(args[++i]);
    else if (args[i] === "--rounds") out.rounds = Number(args[++i]);
    else if (args[i] === "--text") out.text = args[++i];
    else if (args[i] === "--delay") out.delay = Number(args[++i]);
    else if (args[i] === "--screenshot") out.screenshot = args[++i];
    else if (args[i] === "--history") out.history = resolve(args[++i]);
    else out.program = resolve(args[i]);
  }
  if (!out.program || !(out.items >= 0) || !(out.rounds >= 1) || !(out.delay >= 0) || out.text === "") {
    console.error("usage: node web_search_keys.mjs PATH/TO/marlovent [--items N] [--rounds N] [--text T] [--delay MS]");
    process.exit(2);
  }
  return out;
}

// In every frame from its start: each search the page sends and when its
// answer is back. The page keeps the fetch it found when it loaded, so the
// count is set up before its script runs.
function countSearches() {
  const w = window;
  const calls = (w.__searches = { sent: 0, answered: 0, open: 0, lastAnswer: null });
  const fetch = w.fetch.bind(w);
  w.fetch = async (url, init) => {
    let body = null;
    try {
      body = JSON.parse(String(init?.body ?? "null"));
    } catch {}
    if (body?.cmd !== "query_history_items" || (body.args?.request?.query ?? "") === "") return fetch(url, init);
    calls.sent++;
    calls.open++;
    try {
      const response = await fetch(url, init);
      await response.clone().arrayBuffer().catch(() => null);
      calls.answered++;
      calls.lastAnswer = performance.now();
      return response;
    } finally {
      calls.open--;
    }
  };
}

// In the main window's frame once it shows its list: every change of the
// cards shown (their texts, in order) and the first key's time.
function watchList() {
  const w = window;
  w.__list = { firstKey: null, changes: [], longTasks: 0, longTaskMs: 0 };
  const state = w.__list;
  // The frame's own work in tasks over 50 ms, while typing and after.
  new PerformanceObserver((entries) => {
    for (const e of entries.getEntries()) {
      state.longTasks++;
      state.longTaskMs += e.duration;
    }
  }).observe({ type: "longtask" });
  const region = document.querySelector(".history-region");
  const shown = () =>
    [...document.querySelectorAll(".clipboard-card")].map((c) => c.textContent ?? "").join("\u0001");
  let last = shown();
  new MutationObserver(() => {
    const now = shown();
    if (now === last) return;
    last = now;
    state.changes.push({ at: performance.now(), cards: document.querySelectorAll(".clipboard-card").length });
  }).observe(region, { childList: true, subtree: true, characterData: true });
  document.addEventListener("keydown", () => (state.firstKey ??= performance.now()), { capture: true });
}

async function round(opts, template, folder, index) {
  const dataHome = join(folder, `round-${index}`);
  cpSync(template, dataHome, { recursive: true });
  const userData = mkdtempSync(join(tmpdir(), "marlovent-search-keys-chromium-"));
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
    await context.addInitScript(countSearches);
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(link);
    const { frame, main } = mainWindowOf(page);
    await main().locator(".clipboard-card").first().waitFor({ timeout: 60_000 });
    // The start's own refreshes and the warm cache are over before typing.
    await page.waitForTimeout(1_500);
    await main().locator(".window-search-button").click();
    const input = main().locator(".floating-search-overlay input");
    await input.waitFor();
    await frame().evaluate(watchList);
    await input.pressSequentially(opts.text, { delay: opts.delay });
    const typedAt = await frame().evaluate(() => performance.now());
    // Settled: nothing in flight and the list unchanged for 1.5 s.
    await until(
      async () =>
        frame().evaluate(() => {
          const l = window.__list;
          const lastChange = l.changes.at(-1)?.at ?? l.firstKey;
          return window.__searches.open === 0 && performance.now() - lastChange > 1_500;
        }),
      "the list settled",
      60_000,
    );
    const s = await frame().evaluate(() => ({ ...window.__list, ...window.__searches }));
    const first = await main().locator(".clipboard-card").first().textContent();
    // The back end's resident memory once the search settled.
    const status = readFileSync(`/proc/${child.pid}/status`, "ascii");
    const rssMb = Math.round(Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) / 1024);
    if (opts.screenshot && index === 0) await page.screenshot({ path: opts.screenshot });
    const settled = s.changes.at(-1)?.at ?? s.firstKey;
    return {
      typingMs: Math.round(typedAt - s.firstKey),
      settledMs: Math.round(settled - s.firstKey),
      afterLastKeyMs: Math.round(settled - typedAt),
      listChanges: s.changes.length,
      longTasks: s.longTasks,
      longTaskMs: Math.round(s.longTaskMs),
      searchesSent: s.sent,
      searchesAnswered: s.answered,
      cards: s.changes.at(-1)?.cards ?? null,
      backEndRssMb: rssMb,
      firstCard: (first ?? "").slice(0, 80),
    };
  } finally {
    await context?.close().catch(() => undefined);
    await stopped(child);
    rmSync(dataHome, { recursive: true, force: true });
    rmSync(userData, { recursive: true, force: true });
  }
}

const opts = options();
console.log(`load before: ${load()}`);
const folder = mkdtempSync(join(tmpdir(), "marlovent-search-keys-"));
try {
  const template = opts.history ?? (await makeHistory(opts.program, opts.items, folder));
  const rounds = [];
  for (let i = 0; i < opts.rounds; i++) {
    const r = await round(opts, template, folder, i);
    rounds.push(r);
    console.log(`round ${i + 1}: ${JSON.stringify(r)}`);
  }
  const figures = {
    items: opts.items,
    text: opts.text,
    delay: opts.delay,
    settledMs: median(rounds.map((r) => r.settledMs)),
    afterLastKeyMs: median(rounds.map((r) => r.afterLastKeyMs)),
    typingMs: median(rounds.map((r) => r.typingMs)),
    listChanges: median(rounds.map((r) => r.listChanges)),
    searchesSent: median(rounds.map((r) => r.searchesSent)),
    backEndRssMb: median(rounds.map((r) => r.backEndRssMb)),
  };
  console.log(`figures: ${JSON.stringify(figures)}`);
} finally {
  rmSync(folder, { recursive: true, force: true });
  console.log(`load after: ${load()}`);
}
