// The web host's desktop page as a person meets it: the tray icon drawn in
// the corner with its menu, a reload or a closed library that brings the
// main window back instead of an empty screen, the note that this
// desktop is simulated, and several tabs of one browser on one host.
//   node desktop.mjs PATH/TO/marlovent
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { check, chromium, chromiumArgs, fail, finish, programArgument, startProgram, test, until, patience } from "./harness.mjs";

const program = programArgument("desktop.mjs");

const dataHome = mkdtempSync(join(tmpdir(), "marlovent-e2e-desktop-"));
const { child, url } = startProgram(program, dataHome);
const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
let browser;
try {
  const link = await url;
  const origin = new URL(link).origin;
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumArgs });
  const context = await browser.newContext();
  context.setDefaultTimeout(patience);
  const page = await context.newPage();
  await page.goto(link);
  await page.frameLocator('iframe[data-label="main"]').locator('[data-view="MainWindow"]').waitFor({ timeout: patience });

  const mainVisible = async () => {
    const state = await (await context.request.get(`${origin}/sim/state`)).json();
    return state.windows.find((w) => w.label === "main")?.visible === true;
  };
  // The main window's page is the one without a view of its own in the query.
  const mainFrame = () =>
    page.frames().find((f) => new URL(f.url()).pathname === "/index.html" && new URL(f.url()).search.startsWith("?wid="));
  const invoke = (cmd, args) => mainFrame().evaluate(([c, a]) => window.__marlovent.invoke(c, a), [cmd, args]);
  const hideMain = async () => {
    await invoke("hide_marlo_vent_from_ui");
    await until(async () => !(await mainVisible()), "the main window to hide");
  };

  await test("the tray icon is drawn with its menu", async () => {
    const icon = page.locator("#marlovent-tray");
    await icon.waitFor({ timeout: patience });
    check((await icon.getAttribute("title")) === "Marlovent", `tooltip ${await icon.getAttribute("title")}`);
    await icon.click({ button: "right" });
    const items = await page.locator('#marlovent-tray-menu [role="menuitem"]').allTextContents();
    check(JSON.stringify(items) === JSON.stringify(["Marloventを開く", "Marloventを終了"]), `menu ${JSON.stringify(items)}`);
    await page.mouse.click(5, 5);
    check((await page.locator("#marlovent-tray-menu").count()) === 0, "the menu stays open after a click elsewhere");
  });

  await test("a hidden main window comes back from the tray: its open item and a left click", async () => {
    await hideMain();
    await page.locator("#marlovent-tray").click({ button: "right" });
    await page.locator('#marlovent-tray-menu [data-item="open_marlovent"]').click();
    await until(mainVisible, "the open item to show the main window");
    await hideMain();
    await page.locator("#marlovent-tray").click();
    await until(mainVisible, "a left click on the icon to show the main window");
  });

  await test("reloading the page shows a hidden main window again", async () => {
    await hideMain();
    await page.reload();
    await until(mainVisible, "the main window after the reload");
  });

  await test("closing the library, the last window showing, brings the main window back", async () => {
    await page.frameLocator('iframe[data-label="main"]').locator('[data-view="MainWindow"]').waitFor({ timeout: patience });
    await until(() => mainFrame()?.evaluate(() => window.__marlovent?.invoke !== undefined), "the main page's client");
    await invoke("plugin:webview|create_webview_window", {
      options: { label: "marlovent-library", url: "index.html?preview=library", visible: true },
    });
    await hideMain();
    await invoke("plugin:window|close", { label: "marlovent-library" });
    await until(mainVisible, "the main window after the library closed");
  });

  await test("the page says the desktop is simulated and copies from its own field", async () => {
    const note = page.locator("#marlovent-sim-note");
    await note.waitFor({ timeout: patience });
    check((await note.textContent()).includes("other applications"), await note.textContent());
    await note.locator("input").fill("from the note");
    await note.locator('button[type="submit"]').click();
    await until(async () => {
      const state = await (await context.request.get(`${origin}/sim/state`)).json();
      return state.clipboard.CF_UNICODETEXT === "from the note";
    }, "the note's copy on the sim clipboard");
  });

  await test("six tabs of one browser: every frame loads, every tab's window gets the event, one stream serves them", async () => {
    const opened = [];
    const noteStream = (request) => {
      if (new URL(request.url()).pathname === "/events") opened.push(request.url());
    };
    context.on("request", noteStream);
    const tabs = [page];
    for (let i = 0; i < 5; i++) {
      const tab = await context.newPage();
      await tab.goto(`${origin}/desktop`);
      tabs.push(tab);
    }
    const mainOf = (tab) => tab.frameLocator('iframe[data-label="main"]');
    // A stream in each tab would take the browser's six connections to the host, and no frame would load.
    for (const tab of tabs) await mainOf(tab).locator('[data-view="MainWindow"]').waitFor({ timeout: patience });
    const text = "seen in every tab";
    const copied = await context.request.post(`${origin}/sim/clipboard`, { headers: { Origin: origin }, data: { text } });
    check(copied.ok(), `sim clipboard ${copied.status()}`);
    for (const [i, tab] of tabs.entries()) {
      await until(async () => (await mainOf(tab).locator(".clipboard-card-content").allTextContents()).includes(text), `the copy's card in tab ${i}`);
    }
    check(opened.length === 0, `the new tabs opened streams of their own: ${JSON.stringify(opened)}`);
    context.off("request", noteStream);
    for (const tab of tabs.slice(1)) await tab.close();
  });

  await test("the quit item ends the program with exit code 0", async () => {
    await page.locator("#marlovent-tray").click({ button: "right" });
    await page.locator('#marlovent-tray-menu [data-item="quit_marlovent"]').click();
    const code = await Promise.race([exited, new Promise((r) => setTimeout(() => r("still running"), patience))]);
    check(code === 0, `exit ${code}`);
  });
} catch (error) {
  fail("start-up", error);
} finally {
  await browser?.close().catch(() => undefined);
  child.kill("SIGTERM");
  rmSync(dataHome, { recursive: true, force: true });
}

finish();
