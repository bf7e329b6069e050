// What the browser suites share: Playwright from the web page's packages,
// the program started on the web host over the sim desktop, Debian's
// Chromium with the flags this closed network needs, and a small test
// runner whose closing line is "N passed, N failed".
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";

const uiDir = process.env.MARLOVENT_UI_DIR ?? resolve(import.meta.dirname, "../../ui");
export const { chromium } = createRequire(join(uiDir, "package.json"))("playwright-core");

export const chromiumArgs = [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-quic",
];

// The program to test, from the command line.
export function programArgument(script) {
  const program = process.argv[2];
  if (!program) {
    console.error(`usage: node ${script} PATH/TO/marlovent`);
    process.exit(2);
  }
  return program;
}

const results = [];

export async function test(name, body) {
  try {
    await body();
    results.push({ name, ok: true });
    console.log(`ok - ${name}`);
  } catch (error) {
    fail(name, error);
  }
}

export function fail(name, error) {
  results.push({ name, ok: false });
  console.log(`not ok - ${name}\n  ${String(error?.stack ?? error).replaceAll("\n", "\n  ")}`);
}

// Prints the closing line and exits: 0 only when tests ran and none failed.
export function finish() {
  const failed = results.filter((r) => !r.ok).length;
  console.log(`${results.length - failed} passed, ${failed} failed`);
  process.exit(failed === 0 && results.length > 0 ? 0 : 1);
}

export function check(condition, message) {
  if (!condition) throw new Error(message);
}

// How long a step waits for what it needs before it fails. A step never
// waits for a time of day: it ends as soon as what it waits for is there,
// so this is only the ceiling for a machine that is busy with other work.
export const patience = 60_000;

export async function until(probe, message, timeout = patience) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out: ${message}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// A command through a page's own command route, as the page itself calls it.
export function invokeIn(frame, cmd, args) {
  return frame.evaluate(async ([cmd, args]) => {
    const wid = new URLSearchParams(location.search).get("wid");
    const answer = await fetch("/ipc", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ wid, id: 1, cmd, args }),
    });
    return answer.json();
  }, [cmd, args]);
}

// The main window's page on the desktop page: its frame, a locator inside
// it, and its command route.
export function mainWindowOf(page) {
  const frame = () =>
    page.frames().find((f) => new URL(f.url()).pathname === "/index.html" && !new URL(f.url()).searchParams.get("preview"));
  const main = () => page.frameLocator('iframe[data-label="main"]');
  const invoke = (cmd, args) => invokeIn(frame(), cmd, args);
  return { frame, main, invoke };
}

// Starts marlovent on the web host over the sim desktop with its data under
// `dataHome`; `url` resolves with the printed address (token included).
// `wrapper`, when given, is the start of an argument vector the program's
// path ends (a command that runs it in some other setting).
export function startProgram(program, dataHome, { wrapper = [] } = {}) {
  const argv = [...wrapper, program];
  const child = spawn(argv[0], argv.slice(1), {
    env: { ...process.env, MARLOVENT_HOST: "web", MARLOVENT_PLATFORM: "sim", XDG_DATA_HOME: dataHome, DISPLAY: "" },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const url = new Promise((resolveUrl, reject) => {
    const timer = setTimeout(() => reject(new Error("no URL line within 60 s")), 60_000);
    createInterface({ input: child.stdout }).on("line", (line) => {
      if (/^http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]{64}$/.test(line)) {
        clearTimeout(timer);
        resolveUrl(line);
      }
    });
    child.on("exit", (code) => reject(new Error(`marlovent exited early with ${code}`)));
  });
  return { child, url };
}

// Debian's Chromium in Japanese with a profile of its own, and its first page.
export async function launchJapaneseBrowser(userData, { viewport, deviceScaleFactor } = {}) {
  const context = await chromium.launchPersistentContext(userData, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    locale: "ja-JP",
    viewport,
    ...(deviceScaleFactor ? { deviceScaleFactor } : {}),
    args: [...chromiumArgs, "--lang=ja-JP"],
  });
  context.setDefaultTimeout(patience);
  const page = context.pages()[0] ?? (await context.newPage());
  return { context, page };
}

// The sim desktop's controls on the host at `origin`: an action, the whole
// state, and one window's record by label.
export function simDesktopOf(context, origin) {
  const sim = async (action, data) => {
    const response = await context.request.post(`${origin}/sim/${action}`, { headers: { Origin: origin }, data });
    return { ok: response.ok(), body: await response.text() };
  };
  const simState = async () => (await context.request.get(`${origin}/sim/state`)).json();
  const record = async (label) => (await simState()).windows.find((w) => w.label === label) ?? null;
  return { sim, simState, record };
}

// The texts inside `locator` that read worse than `least` against what lies
// under them: the contrast of each visible text's colour with its
// background, the backgrounds of its ancestors laid over the page's. A
// label drawn by a style sheet (a ::before or ::after with text) counts as
// a text of its element, on its own background over the element's. It
// measures once every transition under way (a change of look) has ended.
export async function poorTexts(locator, least) {
  await until(() => locator.evaluate((panel) => panel.ownerDocument.getAnimations().every(
    (a) => a.playState !== "running" || a.effect?.getComputedTiming().endTime === Infinity)), "the colours settled");
  return locator.evaluate((panel, least) => {
    const parse = (c) => {
      const m = c.match(/rgba?\(([^)]+)\)/);
      if (!m) return [0, 0, 0, 0];
      const [r, g, b, a = 1] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
      return [r, g, b, a];
    };
    const over = (top, below) => top.slice(0, 3).map((v, i) => v * top[3] + below[i] * (1 - top[3])).concat(1);
    const luminance = ([r, g, b]) => {
      const lin = (v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    const backgroundOf = (el) => {
      const chain = [];
      for (let e = el; e; e = e.parentElement) chain.unshift(e);
      let colour = parse(getComputedStyle(document.documentElement).backgroundColor);
      if (colour[3] === 0) colour = [255, 255, 255, 1];
      for (const e of chain) colour = over(parse(getComputedStyle(e).backgroundColor), colour);
      return colour;
    };
    // An element's opacity, and its ancestors', fade its ink into what
    // lies under it.
    const opacityOf = (el) => {
      let o = 1;
      for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
      return o;
    };
    const ratioOf = (inkColour, background, opacity = 1) => {
      const [r, g, b, a] = parse(inkColour);
      const ink = over([r, g, b, a * opacity], background);
      const [light, dark] = [luminance(ink), luminance(background)].sort((a, b) => b - a);
      return (light + 0.05) / (dark + 0.05);
    };
    const poor = [];
    const name = (el) => (typeof el.className === "string" && el.className !== "" ? el.className : el.tagName);
    for (const el of panel.querySelectorAll("*")) {
      const style = getComputedStyle(el);
      // A control that cannot be used (its label's too) need not stand out,
      // and one drawn see-through shows only on hover.
      if (el.closest(":disabled") || el.closest("label")?.control?.disabled || style.visibility === "hidden") continue;
      const box = el.getBoundingClientRect();
      // Nothing drawn, or a label kept for screen readers alone.
      if (box.width <= 1 || box.height <= 1) continue;
      const field = el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement;
      const own = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== "");
      if (opacityOf(el) === 0) continue;
      const background = backgroundOf(el);
      if (field ? el.value.trim() !== "" : own) {
        const ratio = ratioOf(style.color, background, opacityOf(el));
        if (ratio < least) poor.push(`${name(el)} "${(field ? el.value : el.textContent).trim().slice(0, 12)}" ${ratio.toFixed(2)}`);
      }
      for (const pseudo of ["::before", "::after"]) {
        const drawn = getComputedStyle(el, pseudo);
        const content = drawn.content;
        if (!content || content === "none" || content === "normal" || drawn.display === "none" || Number(drawn.opacity) === 0) continue;
        const attribute = content.match(/^attr\(([^)]+)\)$/);
        const label = attribute ? el.getAttribute(attribute[1].trim()) ?? "" : content.startsWith('"') ? content.slice(1, -1) : "";
        if (label.trim() === "") continue;
        const ratio = ratioOf(drawn.color, over(parse(drawn.backgroundColor), background), opacityOf(el) * Number(drawn.opacity));
        if (ratio < least) poor.push(`${name(el)}${pseudo} "${label.trim().slice(0, 12)}" ${ratio.toFixed(2)}`);
      }
    }
    return poor;
  }, least);
}
