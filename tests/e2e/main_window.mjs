// End-to-end: the main window's history against the real back end on the
// sim desktop, in Chromium. Screenshots and the measured figures go to the
// folder named by MARLOVENT_E2E_OUTPUT (default: a temporary folder).
//   node main_window.mjs PATH/TO/marlovent
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";

import { check, chromium, chromiumArgs, fail, finish, programArgument, startProgram, test, until, mainWindowOf, patience } from "./harness.mjs";

const program = programArgument("main_window.mjs");
const uiDir = process.env.MARLOVENT_UI_DIR ?? resolve(import.meta.dirname, "../../ui");
const outputDir = process.env.MARLOVENT_E2E_OUTPUT ?? mkdtempSync(join(tmpdir(), "marlovent-e2e-output-"));
mkdirSync(outputDir, { recursive: true });

const figures = {};
const dataHome = mkdtempSync(join(tmpdir(), "marlovent-e2e-main-"));
const userData = mkdtempSync(join(tmpdir(), "marlovent-e2e-main-chromium-"));
const { child, url } = startProgram(program, dataHome);
let context;
try {
  const link = await url;
  const origin = new URL(link).origin;
  context = await chromium.launchPersistentContext(userData, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    locale: "ja-JP",
    viewport: { width: 560, height: 800 },
    // The sim desktop takes its scale from the page: physical pixels are
    // 1.5 times the page's, as on a 150% display.
    deviceScaleFactor: 1.5,
    args: [
      ...chromiumArgs, "--lang=ja-JP",
    ],
  });
  context.setDefaultTimeout(patience);
  const page = context.pages()[0] ?? (await context.newPage());
  const dialogs = [];
  let dialogAnswer = false;
  page.on("dialog", (dialog) => {
    dialogs.push(dialog.message());
    void (dialogAnswer ? dialog.accept() : dialog.dismiss());
  });

  const sim = async (action, data) => {
    const response = await context.request.post(`${origin}/sim/${action}`, { headers: { Origin: origin }, data });
    return { ok: response.ok(), body: await response.text() };
  };
  const simState = async () => (await context.request.get(`${origin}/sim/state`)).json();
  // A command through the main page's own command route.
  const { frame, main, invoke } = mainWindowOf(page);
  const cardTexts = () => main().locator(".clipboard-card .clipboard-card-content").allTextContents();
  const openDesktop = async () => {
    await page.goto(link);
    await main().locator('[data-view="MainWindow"]').waitFor({ timeout: patience });
    await until(async () => (await main().locator(".history-skeleton").count()) === 0, "the first query");
    // The size a person would leave the window at, in the page's pixels.
    await invoke("plugin:window|set_size", { label: "main", value: { type: "Logical", width: 440, height: 640 } });
    await until(async () => (await frame().evaluate(() => window.innerWidth)) === 440, "the window's size");
  };
  const screenshot = async (name) => {
    const path = join(outputDir, name);
    await page.locator('iframe[data-label="main"]').screenshot({ path });
    return path;
  };

  await openDesktop();

  await test("an empty history shows the first-use guide", async () => {
    const guide = main().locator(".empty-state-guide");
    await guide.waitFor({ timeout: patience });
    check((await main().locator(".empty-state-message").textContent()) === "まだコピー履歴がありません", "no-history message");
    check((await guide.getAttribute("aria-label")) === "使い始めの案内", "guide label");
    check((await guide.textContent()).includes("×ボタンはウィンドウを隠すだけです。"), "tray guide text");
    await screenshot("main-window-empty-standard.png");
  });

  const copied = "会議メモ：来週の定例は火曜日 10:00 から第2会議室で行います";
  let copiedSaved = false;
  await test("a text copied in the sim desktop appears as the top card", async () => {
    check((await sim("clipboard", { text: copied })).ok, "sim clipboard");
    // The watcher saves it within a pass or two (850 ms apart).
    await until(async () => {
      const listed = await invoke("list_items", {});
      return listed.ok && listed.value.some((i) => i.content === copied);
    }, "the copy saved", 6000);
    copiedSaved = true;
    await until(async () => (await cardTexts())[0] === copied, "the copied text as the first card");
    check((await main().locator(".clipboard-card").first().getAttribute("class")).includes("clipboard-card-selected"), "top card selected");
  });

  // More history, through the store's own save path.
  const seeded = [
    "git status --short",
    // A browser's rich copy starts with blank lines: its card starts at the text.
    "\n\n見出し：リリースノート\n本文の一行目",
    '{"id": 42, "name": "マルロ", "tags": ["メモ", "会議"]}',
    "https://example.com/docs/getting-started",
    "#1d766f",
    "請求書の送付先：東京都千代田区丸の内1-1-1 株式会社サンプル 経理部 御中",
    "Error: ENOENT: no such file or directory, open 'config.json'",
    "今日のタスク\n・資料の最終確認\n・会議メモを共有",
    "お疲れさまです。本日の打ち合わせ資料を共有いたします。ご確認のほどよろしくお願いいたします。",
  ];
  await test("seeded items join the list after a history change", async () => {
    for (const content of seeded) {
      const answer = await invoke("save_plain_text_content", { content });
      check(answer.ok && answer.value?.saved === true, `save ${JSON.stringify(answer)}`);
    }
    await invoke("plugin:event|emit", { event: "clipboard-history-changed", payload: null });
    await until(async () => (await cardTexts()).length === seeded.length + (copiedSaved ? 1 : 0), "all cards shown");
    check((await cardTexts())[0] === seeded.at(-1), "newest first");
    check((await cardTexts()).includes("見出し：リリースノート\n本文の一行目"), "a card from the first visible line of its text");
    await screenshot("main-window-history-standard.png");
  });

  await test("typing a query narrows the list", async () => {
    await main().locator(".window-search-button").click();
    const input = main().locator(".floating-search-overlay input");
    await input.waitFor();
    await input.pressSequentially("会議", { delay: 40 });
    await until(async () => {
      const texts = await cardTexts();
      const expected = [...seeded, ...(copiedSaved ? [copied] : [])].filter((t) => t.includes("会議")).length;
      return texts.length === expected && texts.every((t) => t.includes("会議"));
    }, "the cards with 会議");
    // The overlay floats over the region: what the region shows first (the
    // input-rescue results' title, else the first card) starts below it.
    const covered = await frame().evaluate(() => {
      const overlay = document.querySelector(".floating-search-overlay")?.getBoundingClientRect();
      const first = document.querySelector(".work-rescue-search-results h2") ?? document.querySelector(".clipboard-card");
      const box = first?.getBoundingClientRect();
      return overlay && box ? { overlayBottom: overlay.bottom, firstTop: box.top } : null;
    });
    check(covered !== null && covered.overlayBottom <= covered.firstTop, `the overlay covers the first line: ${JSON.stringify(covered)}`);
    await page.waitForTimeout(200);
    await screenshot("main-window-search-standard.png");
    await input.fill("");
    await input.pressSequentially("丸の内", { delay: 40 });
    await until(async () => {
      const texts = await cardTexts();
      return texts.length === 1 && texts[0].startsWith("請求書");
    }, "one card with 丸の内");
    await input.fill("該当なしの検索語");
    await until(async () => (await main().locator(".empty-state-message").textContent().catch(() => "")) === "「該当なしの検索語」に一致する履歴はありません", "no-match message");
    await main().locator(".window-search-button").click();
    await until(async () => (await cardTexts()).length === seeded.length + (copiedSaved ? 1 : 0), "the full list again");
  });

  await test("Enter pastes the selected card", async () => {
    const target = await sim("window", { pid: 5151, className: "Notepad", title: "メモ帳", exePath: "/usr/bin/Mousepad", rect: { left: 0, top: 0, right: 800, bottom: 600 } });
    check(target.ok, `sim window ${target.body}`);
    await sim("focus", { id: JSON.parse(target.body).id });
    // The page's history queries after the summon, to see which application it was summoned from.
    const sourceKeys = [];
    const noteQuery = (request) => {
      if (!request.url().endsWith("/ipc")) return;
      const body = request.postDataJSON?.() ?? null;
      if (body?.cmd === "query_history_items") sourceKeys.push(body.args?.request?.activeSourceAppKey ?? null);
    };
    page.on("request", noteQuery);
    // The launch shortcut records the window in front as the paste target.
    const saved = await invoke("save_launch_shortcut", { shortcut: "Ctrl+Shift+V" });
    check(saved.ok, `save_launch_shortcut ${JSON.stringify(saved)}`);
    const pressed = await sim("shortcut", { accelerator: saved.value.launchShortcut });
    check(pressed.ok, `shortcut ${pressed.body}`);
    await until(async () => (await simState()).windows.find((w) => w.label === "main" && w.visible), "main shown by the shortcut");
    // As on the desktop: the key of the program in front, from its path.
    await until(async () => sourceKeys.includes("mousepad"), `the summon's application key (${JSON.stringify(sourceKeys)})`);
    page.off("request", noteQuery);
    const before = (await simState()).input.length;
    await frame().evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    await main().locator("body").press("ArrowDown");
    const second = (await cardTexts())[1];
    await until(async () => (await main().locator(".clipboard-card-selected .clipboard-card-content").textContent()) === second, "second card selected");
    await main().locator("body").press("Enter");
    const state = await until(async () => {
      const s = await simState();
      return s.clipboard.CF_UNICODETEXT === second ? s : null;
    }, "the item on the sim clipboard");
    const injected = state.input.slice(before);
    const keys = injected.filter((e) => e.kind === "key");
    // Ctrl down, V down, V up, Ctrl up reach the recorded target.
    const vk = keys.map((e) => `${e.code}${e.up ? "↑" : "↓"}`).join(" ");
    check(vk === "17↓ 86↓ 86↑ 17↑", `input ${JSON.stringify(injected)}`);
    // The paste hid the window; bring it back for what follows.
    const reopened = await sim("tray", { item: "open_marlovent" });
    check(reopened.ok, `reopen ${reopened.body}`);
    const mainState = await until(async () => (await simState()).windows.find((w) => w.label === "main" && w.visible), "main shown");
    check(!mainState.ignoreCursorEvents, `main after reopening: ${JSON.stringify(mainState)}`);
    figures.pasteInjectedKeys = keys.length;
  });

  await test("a secret-like item asks before pasting and pastes nothing when refused", async () => {
    check((await invoke("save_privacy_sensitive_action", { action: "mask" })).ok, "privacy action");
    const secret = "ghp_ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const saved = await invoke("save_plain_text_content", { content: secret });
    check(saved.ok && saved.value?.saved === true, `save secret ${JSON.stringify(saved)}`);
    await invoke("plugin:event|emit", { event: "clipboard-history-changed", payload: null });
    const card = main().locator('.clipboard-card[title="Click to paste after confirmation"]').first();
    await card.waitFor({ timeout: patience });
    check(!(await card.textContent()).includes(secret), "the card shows the raw secret");
    const clipboardBefore = (await simState()).clipboard.CF_UNICODETEXT;
    dialogs.length = 0;
    dialogAnswer = false;
    await card.click({ position: { x: 20, y: 12 } });
    await until(async () => dialogs.length === 1, "the confirmation");
    check(dialogs[0].startsWith("この履歴は機密情報候補（") && dialogs[0].endsWith("貼り付けを続けますか？"), dialogs[0]);
    await new Promise((r) => setTimeout(r, 500));
    check((await simState()).clipboard.CF_UNICODETEXT === clipboardBefore, "the secret reached the clipboard");
  });

  await test("delete then 元に戻す restores the card", async () => {
    const target = seeded[0];
    const card = main().locator(".clipboard-card", { hasText: target });
    await card.hover();
    await card.locator(".clipboard-card-action-button").click();
    const menu = main().locator('.history-action-menu[data-state="open"]');
    await menu.waitFor();
    check((await menu.locator('[role="menuitem"]').allTextContents()).join("|") === "コピー|詳細を表示|トレイに追加|ライブラリに保存|変換|翻訳|ピン留め|削除", "menu entries");
    await page.waitForTimeout(200);
    await screenshot("main-window-menu-standard.png");
    await menu.locator(".history-action-menu-option-danger").click();
    await until(async () => !(await cardTexts()).includes(target), "the card leaves");
    const status = main().locator(".history-action-status");
    check((await status.locator(".history-action-status-text").textContent()) === "削除しました", "status text");
    await screenshot("main-window-deleted-standard.png");
    await status.locator(".history-action-status-action").click();
    await until(async () => (await cardTexts()).includes(target), "the card comes back");
  });

  await test("the launch shortcut cycles, and a surface click at scale 1.5 pastes the card under it", async () => {
    const scale = (await invoke("plugin:window|scale_factor", { label: "main" })).value;
    check(scale === 1.5, `scale ${scale}`);
    const payload = {
      pasteTargetLabel: null,
      pasteTargetAppKey: null,
      shortcutKeyRepeatSelectEnabled: true,
      launchShortcut: "CommandOrControl+Shift+V",
      launchPoint: null,
    };
    check((await invoke("plugin:event|emit", { event: "shortcut-open-history", payload })).ok, "emit open");
    const selected = () => main().locator(".clipboard-card-selected .clipboard-card-content").textContent();
    const texts = await cardTexts();
    await until(async () => (await selected()) === texts[0], "first card selected on open");
    await frame().evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    await main().locator("body").press("Control+Shift+V");
    await until(async () => (await selected()) === texts[1], "the shortcut selects the next card");

    const inner = (await invoke("plugin:window|inner_position", { label: "main" })).value;
    const point = await main()
      .locator(".clipboard-card")
      .nth(3)
      .evaluate((card) => {
        const r = card.getBoundingClientRect();
        return { x: r.left + 30, y: r.top + r.height / 2 };
      });
    const click = { screen_x: inner.x + point.x * scale, screen_y: inner.y + point.y * scale };
    check((await invoke("plugin:event|emit", { event: "shortcut-surface-card-click", payload: click })).ok, "emit click");
    await until(async () => (await simState()).clipboard.CF_UNICODETEXT === texts[3], `the fourth card pasted (${JSON.stringify(click)})`);
    check((await sim("tray", { item: "open_marlovent" })).ok, "reopen");
    await until(async () => (await simState()).windows.find((w) => w.label === "main" && w.visible), "main shown");
  });

  await test("screenshots in the standard, dark and lightweight themes", async () => {
    for (const theme of ["standard", "dark", "lightweight", "light"]) {
      check((await invoke("save_app_theme", { theme })).ok, `theme ${theme}`);
      await openDesktop();
      await until(async () => (await cardTexts()).length > 5, "cards");
      await until(
        async () => (await frame().evaluate(() => document.documentElement.dataset.marloTheme)) === theme,
        `theme ${theme} applied`,
      );
      await main().locator(".clipboard-card").nth(2).hover();
      await page.waitForTimeout(300);
      await screenshot(`main-window-${theme}.png`);
      await main().locator(".window-search-button").click();
      await main().locator(".floating-search-overlay input").pressSequentially("会議", { delay: 30 });
      await page.mouse.move(10, 740);
      await page.waitForTimeout(400);
      await screenshot(`main-window-${theme}-search.png`);
    }
    check((await invoke("save_app_theme", { theme: "standard" })).ok, "theme back");
  });

  await test("with 10,000 items the list keeps a few dozen cards in the DOM", async () => {
    check((await invoke("save_history_retention_limit", { limit: "unlimited" })).ok, "retention");
    const started = Date.now();
    const saved = await frame().evaluate(async () => {
      const wid = new URLSearchParams(location.search).get("wid");
      let next = 0;
      let ok = 0;
      const one = async () => {
        while (next < 10_000) {
          const n = next++;
          const content = `大量データ ${String(n).padStart(5, "0")} 番目の履歴：検索と表示の速さを確かめるための文章です`;
          const answer = await fetch("/ipc", {
            method: "POST",
            headers: { "Content-Type": "application/json" },
            body: JSON.stringify({ wid, id: n, cmd: "save_plain_text_content", args: { content } }),
          });
          if ((await answer.json()).ok) ok++;
        }
      };
      await Promise.all(Array.from({ length: 12 }, one));
      return ok;
    });
    figures.seedSeconds = (Date.now() - started) / 1000;
    check(saved === 10_000, `saved ${saved}`);

    // First paint: from navigation to the first card on screen.
    const navigated = Date.now();
    await page.goto(link);
    await main().locator(".clipboard-card").first().waitFor({ timeout: patience });
    figures.firstCardMs = Date.now() - navigated;
    figures.frameToFirstCardMs = await frame().evaluate(() => Math.round(performance.now()));
    figures.queryFirstPageMs = await frame().evaluate(async () => {
      const wid = new URLSearchParams(location.search).get("wid");
      const request = { query: "", kind: "all", pinnedOnly: false, dateRange: "all", searchMode: "smart", aiCategory: "all", limit: 200, offset: 0, activeSourceAppKey: null };
      const started = performance.now();
      await (await fetch("/ipc", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ wid, id: 1, cmd: "query_history_items", args: { request } }) })).json();
      return Math.round((performance.now() - started) * 10) / 10;
    });
    figures.firstPaint = await frame().evaluate(() => {
      const entry = (name) => performance.getEntriesByName(name)[0]?.startTime ?? null;
      return { firstPaintMs: entry("first-paint"), firstContentfulPaintMs: entry("first-contentful-paint") };
    });

    const counts = [];
    for (let i = 0; i < 8; i++) {
      await main().locator(".history-region").evaluate((r) => (r.scrollTop = r.scrollHeight));
      await page.waitForTimeout(400);
      counts.push(await main().locator(".clipboard-card").count());
    }
    const held = await main().locator(".clipboard-list").evaluate((l) => parseFloat(l.style.height));
    figures.cardsInDom = Math.max(...counts);
    check(figures.cardsInDom <= 40, `cards in the DOM: ${counts}`);
    check(held > 57 * 900, `the list did not page on: height ${held}`);
  });

  await test("keystroke-to-results latency", async () => {
    await main().locator(".history-region").evaluate((r) => (r.scrollTop = 0));
    await main().locator(".window-search-button").click();
    const input = main().locator(".floating-search-overlay input");
    await input.waitFor();
    // Time from a key press to the first change of the list (the in-page
    // preview) and to the list showing the database's answer.
    const measure = async (typed, expected) =>
      frame().evaluate(
        ([typed, expected]) =>
          new Promise((resolve) => {
            const list = document.querySelector(".history-region");
            const input = document.querySelector(".floating-search-overlay input");
            const start = performance.now();
            let preview = null;
            const done = () => {
              const first = document.querySelector(".clipboard-card .clipboard-card-content")?.textContent ?? "";
              return first.includes(expected);
            };
            const observer = new MutationObserver(() => {
              preview ??= performance.now() - start;
              if (done()) {
                observer.disconnect();
                resolve({ previewMs: preview, resultsMs: performance.now() - start });
              }
            });
            observer.observe(list, { childList: true, subtree: true, characterData: true });
            const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
            setter.call(input, typed);
            input.dispatchEvent(new Event("input", { bubbles: true }));
            setTimeout(() => resolve({ previewMs: preview, resultsMs: null }), 10_000);
          }),
        [typed, expected],
      );
    figures.keystroke = [];
    // 09500 is among the 800 newest (the warm cache): the preview already
    // holds the answer. The others are older: the database answers them.
    for (const [typed, expected] of [["09500", "09500"], ["大量データ 05000", "05000"], ["00042", "00042"], ["確かめる 07777", "07777"]]) {
      await input.fill("");
      await page.waitForTimeout(300);
      figures.keystroke.push({ typed, ...(await measure(typed, expected)) });
    }
    check(figures.keystroke.every((k) => k.resultsMs !== null), JSON.stringify(figures.keystroke));
  });

  await test("with 10,000 items: quick-paste shortcut to 8 painted rows, and JSON整形 of a 1 MB text", async () => {
    const saved = await invoke("save_quick_paste_shortcut", { shortcut: "Ctrl+Alt+Q" });
    check(saved.ok, `quick-paste shortcut ${JSON.stringify(saved)}`);
    const target = await sim("window", { pid: 6161, className: "Notepad", title: "メモ帳", rect: { left: 0, top: 0, right: 800, bottom: 600 } });
    figures.quickPasteMs = [];
    for (let round = 0; round < 5; round++) {
      await sim("focus", { id: JSON.parse(target.body).id });
      // The page notes when 8 rows are in the DOM and two frames have painted.
      await frame().evaluate(() => {
        window.__quickPastePainted = null;
        const observer = new MutationObserver(() => {
          if (document.querySelectorAll(".quick-paste-item").length < 8) return;
          observer.disconnect();
          requestAnimationFrame(() => requestAnimationFrame(() => (window.__quickPastePainted = performance.timeOrigin + performance.now())));
        });
        observer.observe(document.body, { childList: true, subtree: true });
      });
      const pressed = Date.now();
      check((await sim("shortcut", { accelerator: saved.value.quickPasteShortcut })).ok, "press");
      const painted = await until(() => frame().evaluate(() => window.__quickPastePainted), "8 painted rows");
      figures.quickPasteMs.push(Math.round(painted - pressed));
      await main().locator(".quick-paste-search-input").press("Escape");
      await until(async () => (await main().locator(".quick-paste-panel").count()) === 0, "closed");
      check((await sim("tray", { item: "open_marlovent" })).ok, "reopen");
    }
    // The store keeps texts up to 50,000 characters, so a 1 MB text never
    // reaches the panel: the page's own transform module, bundled as it is,
    // runs on 1 MB in a page of its own.
    const esbuild = createRequire(join(uiDir, "package.json"))("esbuild");
    const bundled = await esbuild.build({
      entryPoints: [join(uiDir, "src/panels/transforms.ts")],
      bundle: true,
      format: "iife",
      globalName: "MarloventTransforms",
      write: false,
    });
    const bench = await context.newPage();
    await bench.goto("about:blank");
    await bench.addScriptTag({ content: bundled.outputFiles[0].text });
    figures.formatJson1Mb = await bench.evaluate(() => {
      const rows = Array.from({ length: 18000 }, (_, i) => ({ id: i, name: `項目${i}`, tags: ["a", "b"], done: i % 2 === 0 }));
      const big = JSON.stringify(rows);
      const bytes = new TextEncoder().encode(big).length;
      const times = [];
      let lines = 0;
      for (let round = 0; round < 5; round++) {
        const start = performance.now();
        const result = window.MarloventTransforms.applyTransform("format-json", big);
        times.push(Math.round((performance.now() - start) * 10) / 10);
        lines = result.ok ? result.text.split("\n").length : -1;
      }
      return { bytes, lines, ms: times };
    });
    await bench.close();
    check(figures.formatJson1Mb.bytes > 1_000_000 && figures.formatJson1Mb.lines > 100_000, JSON.stringify(figures.formatJson1Mb));
    check(figures.quickPasteMs.length === 5, JSON.stringify(figures));
  });
} catch (error) {
  fail("start-up", error);
} finally {
  writeFileSync(join(outputDir, "main-window-figures.json"), JSON.stringify(figures, null, 2));
  console.log(`figures: ${JSON.stringify(figures)}`);
  await context?.close().catch(() => undefined);
  child.kill("SIGTERM");
  rmSync(dataHome, { recursive: true, force: true });
  rmSync(userData, { recursive: true, force: true });
}

finish();
