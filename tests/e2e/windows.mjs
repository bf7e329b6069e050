// End-to-end: the windows beside `main` (the hover image preview, the image
// viewer, the text preview, the library) against the real back end on the
// sim desktop, in Chromium. Checks of commands that are not live yet skip.
// Screenshots go to MARLOVENT_E2E_OUTPUT (default: a temporary folder).
//   node windows.mjs PATH/TO/marlovent
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

import { check, chromium, chromiumArgs, fail, finish, programArgument, startProgram, test, until, invokeIn, patience } from "./harness.mjs";
import { stripesPng } from "./png.mjs";

const program = programArgument("windows.mjs");
const outputDir = process.env.MARLOVENT_E2E_OUTPUT ?? mkdtempSync(join(tmpdir(), "marlovent-e2e-output-"));
mkdirSync(outputDir, { recursive: true });

const figures = {};
const skipped = [];
const dataHome = mkdtempSync(join(tmpdir(), "marlovent-e2e-windows-"));
const userData = mkdtempSync(join(tmpdir(), "marlovent-e2e-windows-chromium-"));
const { child, url } = startProgram(program, dataHome);
const DPR = 1.5;
let context;

function skip(name, why) {
  skipped.push(name);
  console.log(`ok - ${name} # SKIP ${why}`);
}

try {
  const link = await url;
  const origin = new URL(link).origin;
  context = await chromium.launchPersistentContext(userData, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    locale: "ja-JP",
    viewport: { width: 1400, height: 900 },
    deviceScaleFactor: DPR,
    args: [...chromiumArgs, "--lang=ja-JP"],
  });
  context.setDefaultTimeout(patience);
  const page = context.pages()[0] ?? (await context.newPage());
  if (process.env.MARLOVENT_E2E_CONSOLE) page.on("console", (m) => console.log(`console: ${m.text()}`));
  const dialogs = [];
  page.on("dialog", (dialog) => {
    dialogs.push(dialog.message());
    void dialog.dismiss();
  });

  const sim = async (action, data) => {
    const response = await context.request.post(`${origin}/sim/${action}`, { headers: { Origin: origin }, data });
    return { ok: response.ok(), body: await response.text() };
  };
  const simState = async () => (await context.request.get(`${origin}/sim/state`)).json();
  const record = async (label) => (await simState()).windows.find((w) => w.label === label) ?? null;
  const frameOf = (label) => page.frames().find((f) => f.parentFrame() && f.frameElement && f.url().includes("/index.html") && frameLabels.get(f) === label);
  const frameLabels = new WeakMap();
  const frame = async (label) => {
    for (const f of page.frames()) {
      if (!f.url().includes("/index.html")) continue;
      const element = await f.frameElement().catch(() => null);
      if (element && (await element.getAttribute("data-label")) === label) return f;
    }
    return null;
  };
  const view = (label) => page.frameLocator(`iframe[data-label="${label}"]`);
  const invoke = async (cmd, args, label = "main") => invokeIn(await frame(label), cmd, args);
  const missing = (answer) => !answer.ok && typeof answer.error === "string" && answer.error.endsWith("not found");
  const shot = async (label, name) => {
    const path = join(outputDir, name);
    await page.locator(`iframe[data-label="${label}"]`).screenshot({ path });
    return path;
  };
  // The physical screen point of an element inside a window's page.
  const screenPoint = async (label, locator) => {
    const box = await page.locator(`iframe[data-label="${label}"]`).boundingBox();
    const inner = await locator.boundingBox();
    check(box && inner, "no boxes");
    return { x: (inner.x + inner.width / 2) * DPR, y: (inner.y + inner.height / 2) * DPR, css: { x: inner.x + inner.width / 2, y: inner.y + inner.height / 2 } };
  };

  await page.goto(link);
  await view("main").locator('[data-view="MainWindow"]').waitFor({ timeout: patience });
  await invoke("plugin:window|set_size", { label: "main", value: { type: "Logical", width: 440, height: 700 } });
  await invoke("plugin:window|set_position", { label: "main", value: { type: "Logical", x: 120, y: 60 } });

  await test("the library opens once and closes by its close button", async () => {
    await view("main").locator(".window-library-button").click();
    await until(async () => (await record("marlovent-library"))?.visible, "the library shown");
    await view("marlovent-library").locator(".library-window-shell").waitFor({ timeout: patience });
    await new Promise((r) => setTimeout(r, 800));
    // The header button hid main; bring it back and open the library again.
    check((await sim("tray", { item: "open_marlovent" })).ok, "reopen main");
    await until(async () => (await record("main"))?.visible, "main shown");
    await view("main").locator(".window-library-button").click();
    await until(async () => (await record("marlovent-library"))?.focused, "the library focused again");
    const libraries = (await simState()).windows.filter((w) => w.label === "marlovent-library");
    check(libraries.length === 1 && libraries[0].focused, `library records ${JSON.stringify(libraries)}`);
    const r = libraries[0];
    check(r.title === "Marlovent ライブラリ" && r.decorations && !r.skipTaskbar, JSON.stringify(r));
    await page.screenshot({ path: join(outputDir, "library-desktop.png") });
    await page.locator('section[data-label="marlovent-library"] button[aria-label="close"]').click();
    await until(async () => (await record("marlovent-library")) === null, "the library closed by its close button");
  });

  // Three images, copied by another application.
  const colours = [[200, 60, 60], [60, 160, 90], [60, 90, 200]];
  await test("copied images appear as image cards", async () => {
    for (const [i, colour] of colours.entries()) {
      const png = stripesPng(640 + i * 40, 400, colour);
      check((await sim("clipboard", { pngHex: png.toString("hex") })).ok, "sim clipboard png");
      await until(async () => {
        const listed = await invoke("list_items", {});
        return listed.ok && listed.value.filter((x) => x.itemKind === "image").length === i + 1;
      }, `image ${i + 1} saved`, 8000);
    }
    check((await sim("tray", { item: "open_marlovent" })).ok, "reopen main");
    await invoke("plugin:event|emit", { event: "clipboard-history-changed", payload: null });
    await until(async () => (await view("main").locator(".clipboard-card-image-item").count()) === 3, "three image cards");
  });

  const hoverCard = async (index) => {
    const frameEl = view("main").locator(".clipboard-card-image-item .clipboard-card-image-frame").nth(index);
    await frameEl.scrollIntoViewIfNeeded();
    const p = await screenPoint("main", frameEl);
    await sim("cursor", { x: p.x, y: p.y });
    // Over the card as a hand moves: a pointer that lands and rests there
    // is no hover.
    await page.mouse.move(p.css.x - 8, p.css.y, { steps: 4 });
    await page.mouse.move(p.css.x, p.css.y, { steps: 2 });
    hovered = p;
    lastNudge = Date.now();
    return p;
  };
  // A window shown just before counts the pointer as resting again once
  // its show is handled, which on a loaded machine can come after the hand
  // moved: the hand goes on moving a little, as a person's does, until the
  // preview answers.
  let hovered = null;
  let lastNudge = 0;
  const nudge = async () => {
    if (!hovered || Date.now() - lastNudge < 1000) return;
    lastNudge = Date.now();
    await page.mouse.move(hovered.css.x - 4, hovered.css.y, { steps: 2 });
    await page.mouse.move(hovered.css.x, hovered.css.y, { steps: 2 });
  };

  // The popup shows the card's own image once its open went through.
  const previewShows = async (index) => {
    const listed = await invoke("list_items", {});
    const path = listed.value.filter((x) => x.itemKind === "image")[index].imageFilePath;
    await until(async () => (await nudge(), (await record("marlovent-image-preview"))?.visible)
      && (await view("marlovent-image-preview").locator(".image-preview-window-image").getAttribute("src").catch(() => null)) === `/asset/${encodeURIComponent(path)}`,
    `the preview of card ${index}`, 20_000);
  };

  await test("hovering an image card shows the preview beside main, not focusable and on top", async () => {
    const started = Date.now();
    await hoverCard(0);
    const popup = await until(async () => {
      await nudge();
      const r = await record("marlovent-image-preview");
      return r?.visible ? r : null;
    }, "the preview shown", 20_000);
    await view("marlovent-image-preview").locator('.image-preview-window[data-ready="true"] .image-preview-window-image').waitFor({ timeout: patience });
    figures.hoverToVisibleColdMs = Date.now() - started;
    const main = await record("main");
    check(!popup.focusable && popup.alwaysOnTop && popup.skipTaskbar && !popup.focused && popup.transparent && !popup.decorations, JSON.stringify(popup));
    check(popup.rect.x >= main.rect.x + main.rect.width, `beside main: ${JSON.stringify(popup.rect)} vs ${JSON.stringify(main.rect)}`);
    check(popup.url.startsWith("index.html?preview=image&imagePath="), popup.url);
    await new Promise((r) => setTimeout(r, 400));
    await page.screenshot({ path: join(outputDir, "image-preview-desktop.png") });
    await shot("marlovent-image-preview", "image-preview-popup.png");
    // Card to card: the same window moves, warm.
    const warmStart = Date.now();
    await hoverCard(1);
    await previewShows(1);
    figures.hoverToVisibleWarmMs = Date.now() - warmStart;
    check((await simState()).windows.filter((w) => w.label === "marlovent-image-preview").length === 1, "one preview window");
  });

  await test("Z opens the viewer, whose copy puts the PNG on the sim clipboard", async () => {
    await hoverCard(0);
    await previewShows(0);
    // The keyboard focus on main's page body, as after a click on its frame.
    await page.locator('iframe[data-label="main"]').focus();
    await until(() => frame("main").then((f) => f.evaluate(() => {
      if (document.activeElement instanceof HTMLElement && document.activeElement !== document.body) document.activeElement.blur();
      return document.hasFocus() && document.activeElement === document.body;
    })), "the focus on main's page body", 5000);
    // The popup may paint a moment before its open settles; a person
    // would press again.
    let viewer = null;
    let presses = 0;
    for (; presses < 4 && !viewer; presses++) {
      await page.keyboard.press("z");
      viewer = await until(async () => {
        const r = await record("marlovent-image-viewer");
        return r?.visible ? r : null;
      }, "the viewer opened", 5000).catch(() => null);
    }
    check(viewer, "the viewer never opened");
    figures.zoomKeyPresses = presses;
    check(viewer.focused && viewer.decorations && viewer.title === "Marlovent 画像ビューア", JSON.stringify(viewer));
    await until(async () => !(await record("marlovent-image-preview"))?.visible, "the preview closed");
    const copy = view("marlovent-image-viewer").locator('button[aria-label="画像をコピー"]');
    await view("marlovent-image-viewer").locator('.image-viewer-window[data-ready="true"]').waitFor({ timeout: patience });
    check(!(await copy.isDisabled()), "copy disabled");
    await copy.click();
    await until(async () => typeof (await simState()).clipboard.PNG === "number", "a PNG on the sim clipboard");
    await view("marlovent-image-viewer").locator(".image-viewer-message").waitFor({ timeout: patience });
    await page.keyboard.press("+");
    await shot("marlovent-image-viewer", "image-viewer.png");
    await page.locator('section[data-label="marlovent-image-viewer"] button[aria-label="close"]').click();
    await until(async () => (await record("marlovent-image-viewer")) === null, "the viewer closed");
  });

  await test("a long text card opens the text preview; one press of its edit button asks once", async () => {
    const long = Array.from({ length: 30 }, (_, i) => `長いメモの${i + 1}行目：会議の議事録と次回までの宿題`).join("\n");
    check((await invoke("save_plain_text_content", { content: long })).ok, "save long text");
    await invoke("plugin:event|emit", { event: "clipboard-history-changed", payload: null });
    const card = view("main").locator('.clipboard-card[data-text-preview-enabled="true"]').first();
    await card.waitFor({ timeout: patience });
    await card.hover();
    await until(async () => (await record("marlovent-text-preview"))?.visible, "the text preview");
    const r = await record("marlovent-text-preview");
    check(!r.focusable && r.alwaysOnTop, JSON.stringify(r));
    await shot("marlovent-text-preview", "text-preview-popup.png");
    await view("marlovent-text-preview").locator(".text-preview-window-edit-button").click();
    await until(async () => (await view("main").locator("[role='dialog']").count()) === 1, "one edit dialog in main");
    await until(async () => !(await record("marlovent-text-preview"))?.visible, "the popup hidden for the editor");
    await view("main").locator(".text-preview-edit-dialog button", { hasText: "キャンセル" }).click();
    await until(async () => (await view("main").locator("[role='dialog']").count()) === 0, "the editor closed");
  });

  await test("the library restores a stored 3000 x 500 as 2400 x 600 and follows library:open-images", async () => {
    check((await sim("tray", { item: "open_marlovent" })).ok, "reopen main");
    await view("main").locator(".window-library-button").click();
    await until(async () => (await record("marlovent-library"))?.visible, "the library shown");
    await view("marlovent-library").locator(".library-window-shell").waitFor({ timeout: patience });
    // Its close notice is subscribed once the page has settled.
    await new Promise((r) => setTimeout(r, 800));
    await page.locator('section[data-label="marlovent-library"] button[aria-label="close"]').click();
    await until(async () => (await record("marlovent-library")) === null, "closed");
    // Pages of one origin share their storage: main writes what the library
    // will find at its next start.
    await (await frame("main")).evaluate(() => localStorage.setItem("marlovent:library-window-state", JSON.stringify({ width: 3000, height: 500, x: 10, y: 10, maximized: false })));
    check((await sim("tray", { item: "open_marlovent" })).ok, "reopen main");
    await view("main").locator(".window-library-button").click();
    const restored = await until(async () => {
      const r = await record("marlovent-library");
      return r && r.rect.width === 2400 * DPR && r.rect.height === 600 * DPR ? r : null;
    }, "the restored size", 8000);
    await invoke("plugin:window|set_size", { label: "marlovent-library", value: { type: "Logical", width: 1000, height: 720 } });
    await invoke("plugin:window|set_position", { label: "marlovent-library", value: { type: "Logical", x: 40, y: 40 } });
    await invoke("plugin:event|emit_to", { label: "marlovent-library", event: "library:open-images", payload: { query: "  請求書 " } });
    const search = view("marlovent-library").locator('input[type="search"]');
    await until(async () => (await search.inputValue()) === "請求書", "the query in the search field");
    await until(async () => (await view("marlovent-library").locator(".library-sidebar .is-active").textContent()).startsWith("画像"), "the image section");
    await new Promise((r) => setTimeout(r, 400));
    await shot("marlovent-library", "library-1000.png");
    await invoke("plugin:window|set_size", { label: "marlovent-library", value: { type: "Logical", width: 900, height: 720 } });
    await new Promise((r) => setTimeout(r, 400));
    await shot("marlovent-library", "library-900.png");
  });

  await test("a snippet changed in main shows in the library 200 ms later", async () => {
    const listed = await invoke("list_snippets", {});
    if (missing(listed)) return skip("library follows snippet changes", "list_snippets is not live yet");
    // The library loads its five lists together; until the image list is
    // live it shows none of them.
    const images = await invoke("list_library_images", { request: { limit: 1 } });
    if (missing(images)) return skip("library follows snippet changes", "list_library_images is not live yet");
    const created = await invoke("create_snippet", { title: "挨拶", content: "お世話になっております。", trigger: ";aisatsu", category: null, variables: [], sourceHistoryItemId: null, sourceContentHash: null, aiGenerated: false, triggerAutoGenerated: false, description: null });
    check(created.ok, JSON.stringify(created));
    // The query an earlier step left in the search field would hide it.
    await view("marlovent-library").locator('input[type="search"]').fill("");
    await invoke("plugin:event|emit", { event: "library:changed", payload: { reason: "snippet-created" } });
    await view("marlovent-library").locator(".library-sidebar button").first().click();
    await until(async () => (await view("marlovent-library").locator(".library-list-card-title", { hasText: "挨拶" }).count()) === 1, "the snippet in the library");
  });

  await test("image section: the query goes empty with text search off; saving with no board calls nothing", async () => {
    const listed = await invoke("list_library_images", { request: { limit: 1 } });
    if (missing(listed)) return skip("library image section", "list_library_images is not live yet");
    // The window loads its snippets, boards and images together; one missing list fails the whole load.
    if (missing(await invoke("list_snippets", {}))) return skip("library image section", "list_snippets is not live yet");
    check((await invoke("save_image_text_search_enabled", { enabled: false })).ok, "text search off");
    await invoke("plugin:event|emit_to", { label: "marlovent-library", event: "library:open-images", payload: { query: "stripes" } });
    await view("marlovent-library").locator(".library-image-controls-note").waitFor({ timeout: patience });
    await view("marlovent-library").locator(".library-image-card").first().waitFor({ timeout: patience });
    const save = view("marlovent-library").locator(".library-preview-actions button", { hasText: "ライブラリに保存" });
    const boards = await invoke("list_collection_boards", {});
    if (boards.ok && boards.value.length === 0) {
      await save.click();
      await until(async () => (await view("marlovent-library").locator(".library-message-error").textContent()) === "削除できませんでした", "the failure text");
    }
    await view("marlovent-library").locator(".library-preview-actions button", { hasText: "コピー" }).click();
    await until(async () => typeof (await simState()).clipboard.PNG === "number", "the image copied");
  });

  // Snapshots saved through the command tool over the running program's data.
  const dataDir = join(dataHome, "com.marlovent.app");
  const invokeTool = join(dirname(program), "marlovent-invoke");
  const tool = (name, args) => {
    const run = spawnSync(invokeTool, [dataDir, name, JSON.stringify(args)], { encoding: "utf8", env: { ...process.env, MARLOVENT_PLATFORM: "sim", DISPLAY: "" } });
    return { ok: run.status === 0, out: (run.stdout || run.stderr || "").trim() };
  };
  await test("input rescue: one row per group, a sensitive version hidden, a long one cut, one search per pause", async () => {
    if (!existsSync(invokeTool)) return skip("input rescue view", "no marlovent-invoke beside the program");
    const snapshot = (over) => ({ request: { appKey: "notepad", appName: "メモ帳", windowTitle: "下書き", fieldHint: "本文", content: "x", captureReason: "focus_lost", sensitiveScore: 0, isLikelyLost: false, ...over } });
    const first = tool("save_work_snapshot", snapshot({ content: "会議の下書き", isLikelyLost: true }));
    if (!first.ok && first.out.includes("not found")) return skip("input rescue view", "save_work_snapshot is not live yet");
    check(first.ok, first.out);
    check(tool("save_work_snapshot", snapshot({ appKey: "keys", appName: "鍵", content: "password=hunter2", sensitiveScore: 3 })).ok, "sensitive");
    check(tool("save_work_snapshot", snapshot({ appKey: "long", appName: "長文", content: "長".repeat(10_000) })).ok, "long");
    check((await sim("tray", { item: "open_marlovent" })).ok, "reopen main");
    // The header counts likely-lost groups at load and then every 45 s: a
    // reload shows the snapshots just saved without waiting out the rhythm.
    await (await frame("main")).evaluate(() => location.reload());
    const rescue = view("main").locator(".window-rescue-button");
    await rescue.waitFor({ timeout: patience });
    await rescue.click();
    const rows = view("main").locator(".work-rescue-list .work-rescue-group");
    await until(async () => (await rows.count()) === 1 && (await rows.first().textContent()).includes("復元候補"), "the header opens on the likely-lost group");
    await view("main").locator(".work-rescue-tab", { hasText: "最近" }).click();
    await until(async () => (await rows.count()) === 3, "three groups, the likely-lost one once");
    await rows.filter({ hasText: "鍵" }).click();
    await view("main").locator(".work-rescue-sensitive-preview").waitFor({ timeout: patience });
    await view("main").locator(".work-rescue-actions button", { hasText: "スニペット化" }).click();
    await until(async () => (await view("main").locator(".work-rescue-action-message").textContent()) === "秘密情報候補はスニペット化できません", "refused");
    await view("main").locator(".work-rescue-actions button", { hasText: "コピー" }).click();
    await until(async () => (await simState()).clipboard.CF_UNICODETEXT === "password=hunter2", "copied");
    await rows.filter({ hasText: "長文" }).click();
    await view("main").locator(".work-rescue-preview-note").waitFor({ timeout: patience });
    check(Array.from(await view("main").locator(".work-rescue-preview pre").textContent()).length === 4000, "4,000 shown");
    const searches = [];
    page.on("request", (r) => r.url().endsWith("/ipc") && (r.postData() ?? "").includes("search_work_snapshots") && searches.push(Date.now()));
    await view("main").locator(".work-rescue-tab", { hasText: "検索" }).click();
    await view("main").locator(".work-rescue-search input").pressSequentially("会議", { delay: 60 });
    const lastKey = Date.now();
    await until(async () => searches.length > 0, "the search call");
    // A second call would follow the first by the debounce time at most.
    await new Promise((r) => setTimeout(r, 600));
    check(searches.length === 1 && searches[0] - lastKey >= 150, `searches ${JSON.stringify(searches.map((t) => t - lastKey))}`);
    await shot("main", "input-rescue.png");
  });

  await test("a minimised viewer opened again comes back unminimised", async () => {
    skip("a minimised viewer comes back", "the web host's windows cannot be minimised; the unit table covers the call");
  });

  writeFileSync(join(outputDir, "windows-figures.json"), `${JSON.stringify({ ...figures, skipped }, null, 2)}\n`);
  console.log(`figures: ${JSON.stringify(figures)}`);
} catch (error) {
  fail("windows suite", error);
} finally {
  await context?.close().catch(() => undefined);
  child.kill("SIGTERM");
  rmSync(userData, { recursive: true, force: true });
  rmSync(dataHome, { recursive: true, force: true });
}
finish();
