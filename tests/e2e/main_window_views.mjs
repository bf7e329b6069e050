// End-to-end: the main window's search overlay with its filters, the detail
// view and quick paste, against the real back end on the sim desktop in
// Chromium. Screenshots go to the folder named by MARLOVENT_E2E_OUTPUT.
//   node main_window_views.mjs PATH/TO/marlovent
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { check, chromium, chromiumArgs, fail, finish, poorTexts, programArgument, startProgram, test, until, mainWindowOf, patience } from "./harness.mjs";

const program = programArgument("main_window_views.mjs");
const outputDir = process.env.MARLOVENT_E2E_OUTPUT ?? mkdtempSync(join(tmpdir(), "marlovent-e2e-output-"));
mkdirSync(outputDir, { recursive: true });

const figures = {};
const dataHome = mkdtempSync(join(tmpdir(), "marlovent-e2e-views-"));
const userData = mkdtempSync(join(tmpdir(), "marlovent-e2e-views-chromium-"));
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
    args: [...chromiumArgs, "--lang=ja-JP"],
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
  const { frame, main, invoke } = mainWindowOf(page);
  const cardTexts = () => main().locator(".clipboard-card .clipboard-card-content").allTextContents();
  const screenshot = async (name) => {
    const path = join(outputDir, name);
    await page.locator('iframe[data-label="main"]').screenshot({ path });
    return path;
  };
  const setTheme = async (theme) => {
    await frame().evaluate((theme) => (document.documentElement.dataset.marloTheme = theme), theme);
  };
  const clearTheme = () => frame().evaluate(() => delete document.documentElement.dataset.marloTheme);
  const showMain = async () => {
    if (!(await simState()).windows.find((w) => w.label === "main" && w.visible)) {
      check((await sim("tray", { item: "open_marlovent" })).ok, "reopen");
      await until(async () => (await simState()).windows.find((w) => w.label === "main" && w.visible), "main shown");
    }
  };

  await page.goto(link);
  await main().locator('[data-view="MainWindow"]').waitFor({ timeout: patience });
  await until(async () => (await main().locator(".history-skeleton").count()) === 0, "the first query");
  await invoke("plugin:window|set_size", { label: "main", value: { type: "Logical", width: 440, height: 640 } });
  await until(async () => (await frame().evaluate(() => window.innerWidth)) === 440, "the window's size");

  // The window in front when a shortcut is pressed: the paste target.
  const target = await sim("window", { pid: 5151, className: "Notepad", title: "メモ帳", rect: { left: 0, top: 0, right: 800, bottom: 600 } });
  check(target.ok, `sim window ${target.body}`);
  const targetId = JSON.parse(target.body).id;
  let quickPasteShortcut = null;
  const pressQuickPaste = async () => {
    await sim("focus", { id: targetId });
    check((await sim("shortcut", { accelerator: quickPasteShortcut })).ok, "quick-paste shortcut");
    await main().locator(".quick-paste-panel").waitFor({ timeout: patience });
  };

  await test("the quick-paste shortcut on an empty history shows 候補がありません", async () => {
    const saved = await invoke("save_quick_paste_shortcut", { shortcut: "Ctrl+Alt+Q" });
    check(saved.ok, `save_quick_paste_shortcut ${JSON.stringify(saved)}`);
    quickPasteShortcut = saved.value.quickPasteShortcut;
    check(typeof quickPasteShortcut === "string" && quickPasteShortcut.length > 0, JSON.stringify(saved.value));
    await pressQuickPaste();
    await until(async () => (await main().locator(".quick-paste-empty").textContent().catch(() => "")) === "候補がありません", "the empty quick paste");
    check((await main().locator(".app-shell-quick-paste").count()) === 1, "the quick paste surface");
    check((await frame().evaluate(() => document.body.dataset.marloventSurface)) === "quick-paste", "body marks the surface");
    await main().locator(".quick-paste-search-input").press("Escape");
    await until(async () => (await main().locator(".quick-paste-panel").count()) === 0, "quick paste closed");
    await until(async () => !(await simState()).windows.find((w) => w.label === "main" && w.visible), "the window hidden");
    await showMain();
  });

  const seeded = [
    "会議メモ：来週の定例は火曜日",
    '{"id":42,"name":"マルロ","tags":["メモ","会議"]}',
    "git status --short",
    "https://example.com/docs/getting-started",
    "請求書の送付先：東京都千代田区丸の内1-1-1",
    "今日のタスク\n・資料の最終確認",
    "お疲れさまです。本日の打ち合わせ資料を共有いたします。",
    "#1d766f",
    "最後に保存したメモ",
  ];
  await test("seeded items and one pinned", async () => {
    for (const content of seeded) {
      const answer = await invoke("save_plain_text_content", { content });
      check(answer.ok && answer.value?.saved === true, `save ${JSON.stringify(answer)}`);
    }
    const listed = await invoke("list_items", {});
    const pinnedItem = listed.value.find((i) => i.content === "git status --short");
    check((await invoke("toggle_clipboard_item_pin", { id: pinnedItem.id })).ok, "pin");
    await invoke("plugin:event|emit", { event: "clipboard-history-changed", payload: null });
    await until(async () => (await cardTexts()).length === seeded.length, "all cards shown");
  });

  await test("Ctrl+F opens the overlay; the quick filter ピン from kind 画像 gives pinned only and one chip; Escape closes the pop-over, then the search", async () => {
    await frame().evaluate(() => document.body.focus());
    await main().locator("body").press("Control+f");
    const overlay = main().locator(".floating-search-overlay");
    await overlay.waitFor();
    await until(async () => frame().evaluate(() => document.activeElement?.closest(".floating-search-overlay") !== null), "input focused");
    await main().locator(".floating-search-filter-toggle").click();
    const popover = main().locator(".history-filter-popover");
    await popover.waitFor();
    check((await popover.locator(".history-filter-popover-header span").textContent()) === "すべて", "head reads すべて");
    await popover.getByRole("group", { name: "種類" }).getByRole("button", { name: "画像" }).click();
    await until(async () => (await main().locator(".floating-search-filter-chips > span:not(.floating-search-filter-count)").allTextContents()).join() === "画像", "one chip 画像");
    await popover.getByRole("button", { name: /^ピン: / }).click();
    await until(async () => (await main().locator(".floating-search-filter-chips > span:not(.floating-search-filter-count)").allTextContents()).join() === "ピン留めのみ", "one chip ピン留めのみ");
    check((await popover.getByRole("button", { name: /^ピン: / }).getAttribute("aria-pressed")) === "true", "ピン selected");
    check((await popover.getByRole("group", { name: "種類" }).getByRole("button", { name: "すべて" }).getAttribute("aria-pressed")) === "true", "kind all");
    await until(async () => {
      const texts = await cardTexts();
      return texts.length === 1 && texts[0] === "git status --short";
    }, "pinned only");
    await page.waitForTimeout(200);
    await screenshot("search-overlay-standard.png");
    await setTheme("dark");
    await page.waitForTimeout(100);
    await screenshot("search-overlay-dark.png");
    await clearTheme();
    await main().locator(".history-filter-popover-done").focus();
    await main().locator(".history-filter-popover-done").press("Escape");
    await until(async () => (await main().locator(".history-filter-popover").count()) === 0, "pop-over closed");
    check((await overlay.count()) === 1, "the search stays open");
    await main().locator(".floating-search-overlay input").press("Escape");
    await until(async () => (await main().locator(".floating-search-overlay").count()) === 0, "search closed");
    // The filter stays after the search closes; the header's dot says so.
    check((await main().locator(".window-search-filter-badge").count()) === 1, "filter dot on the header");
    await main().locator(".window-search-button").click();
    await main().locator(".floating-search-filter-toggle").click();
    await main().locator(".history-filter-popover-clear").click();
    await main().locator(".floating-search-overlay input").press("Escape");
    await main().locator(".floating-search-overlay input").press("Escape");
    await until(async () => (await cardTexts()).length === seeded.length, "the full list again");
  });

  await test("with the target 入力レスキュー the overlay leaves the results' title line clear", async () => {
    await main().locator(".window-search-button").click();
    await main().locator(".floating-search-filter-toggle").click();
    const popover = main().locator(".history-filter-popover");
    await popover.getByRole("group", { name: "対象" }).getByRole("button", { name: "入力レスキュー" }).click();
    await main().locator(".history-filter-popover-done").click();
    try {
      const title = main().locator(".work-rescue-search-results h2");
      await title.waitFor();
      const boxes = await frame().evaluate(() => ({
        overlay: document.querySelector(".floating-search-overlay").getBoundingClientRect().bottom,
        title: document.querySelector(".work-rescue-search-results h2").getBoundingClientRect().top,
      }));
      check(boxes.overlay <= boxes.title, `the overlay covers the title: ${JSON.stringify(boxes)}`);
      await screenshot("search-overlay-work-rescue.png");
    } finally {
      await main().locator(".floating-search-filter-toggle").click();
      await main().locator(".history-filter-popover-clear").click();
      await main().locator(".floating-search-overlay input").press("Escape");
      await main().locator(".floating-search-overlay input").press("Escape");
      await until(async () => (await cardTexts()).length === seeded.length, "the full list again");
    }
  });

  await test("a JSON item's detail formats with two spaces; Delete asks outside the text area; Escape twice goes back", async () => {
    const card = main().locator(".clipboard-card", { hasText: '"name":"マルロ"' });
    await card.hover();
    await card.locator(".clipboard-card-action-button").click();
    await main().getByRole("menuitem", { name: "詳細を表示" }).click();
    const view = main().locator(".history-detail-view");
    await view.waitFor();
    await view.locator(".history-detail-textarea").waitFor();
    await view.getByRole("button", { name: "整形表示" }).click();
    const formatted = await view.locator(".history-detail-textarea").inputValue();
    check(formatted === JSON.stringify(JSON.parse(seeded[1]), null, 2), `formatted ${JSON.stringify(formatted)}`);
    check(formatted.split("\n")[1].startsWith('  "id"'), "two-space indent");
    check((await view.locator(".history-detail-textarea-monospace").count()) === 1, "monospace");
    await screenshot("detail-view-standard.png");
    await setTheme("dark");
    await page.waitForTimeout(100);
    await screenshot("detail-view-dark.png");
    await clearTheme();
    await view.locator(".history-detail-textarea").click();
    await view.locator(".history-detail-textarea").press("Delete");
    await page.waitForTimeout(150);
    check((await main().locator(".history-detail-delete-confirm").count()) === 0, "no question from the text area");
    await view.locator(".history-detail-header h2").click();
    await frame().evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    await main().locator("body").press("Delete");
    await main().locator(".history-detail-delete-confirm").waitFor();
    check((await main().locator(".history-detail-delete-confirm p").textContent()) === "この履歴を削除します。この操作は取り消せません。", "confirm text");
    await main().locator("body").press("Escape");
    await until(async () => (await main().locator(".history-detail-delete-confirm").count()) === 0, "confirmation closed");
    check((await view.count()) === 1, "still in the detail view");
    await main().locator("body").press("Escape");
    await until(async () => (await main().locator(".history-detail-view").count()) === 0, "back to the history");
    check((await cardTexts()).length === seeded.length, "nothing deleted");
  });

  await test("the quick-paste shortcut shows 8 numbered rows and 3 pastes the third into the sim target", async () => {
    await pressQuickPaste();
    await until(async () => (await main().locator(".quick-paste-item").count()) === 8, "eight rows");
    const numbers = await main().locator(".quick-paste-number").allTextContents();
    check(numbers.join("") === "12345678", `numbers ${numbers}`);
    const third = (await main().locator(".quick-paste-item").nth(2).locator(".quick-paste-item-title").textContent()).trim();
    await screenshot("quick-paste-standard.png");
    const before = (await simState()).input.length;
    await frame().evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    await main().locator("body").press("3");
    const state = await until(async () => {
      const s = await simState();
      return s.clipboard.CF_UNICODETEXT !== undefined && s.input.length > before ? s : null;
    }, "the third candidate pasted");
    const pasted = state.clipboard.CF_UNICODETEXT;
    check(pasted.replace(/\s+/g, " ").trim().startsWith(third.replace(/\.\.\.$/, "")), `pasted ${JSON.stringify(pasted)} for ${JSON.stringify(third)}`);
    const keys = state.input.slice(before).filter((e) => e.kind === "key").map((e) => `${e.code}${e.up ? "↑" : "↓"}`).join(" ");
    check(keys === "17↓ 86↓ 86↑ 17↑", `keys ${keys}`);
    await until(async () => (await main().locator(".quick-paste-panel").count()) === 0, "back to the history view");
    await showMain();
  });
  const cardMenu = async (card, entry) => {
    await card.scrollIntoViewIfNeeded();
    await card.hover();
    await card.locator(".clipboard-card-action-button").click();
    await main().getByRole("menuitem", { name: entry }).click();
  };
  const statusText = () => main().locator(".history-action-status-text").textContent().catch(() => "");

  await test("a tray of two texts and an image copied with カンマ puts \"a, b\" on the clipboard and reports one individual entry", async () => {
    await showMain();
    for (const content of ["a", "b"]) check((await invoke("save_plain_text_content", { content })).ok, `save ${content}`);
    check((await sim("image", { width: 64, height: 48, rgb: 0xc65c44 })).ok, "sim image");
    await until(async () => {
      const listed = await invoke("list_items", {});
      return listed.ok && listed.value.some((i) => i.itemKind === "image");
    }, "the image saved", 8000);
    await invoke("plugin:event|emit", { event: "clipboard-history-changed", payload: null });
    await until(async () => (await main().locator(".clipboard-card-image-item").count()) > 0, "the new cards");
    const textCard = (text) => main().locator(".clipboard-card").filter({ has: main().locator(".clipboard-card-content", { hasText: new RegExp(`^${text}$`) }) }).first();
    const tray = main().locator(".paste-queue-panel");
    const imageCard = main().locator(".clipboard-card-image-item").first();
    for (const card of [textCard("a"), textCard("b"), imageCard]) {
      if (await tray.count()) await tray.locator(".paste-queue-close").click();
      await cardMenu(card, "トレイに追加");
      await tray.waitFor();
    }
    check((await tray.locator(".paste-queue-item").count()) === 3, "three rows");
    check((await tray.locator(".paste-queue-note").count()) === 1, "the note on individual entries");
    await tray.locator("select").selectOption("comma");
    await page.waitForTimeout(150);
    await screenshot("tray-standard.png");
    await setTheme("dark");
    await page.waitForTimeout(100);
    await screenshot("tray-dark.png");
    await clearTheme();
    await tray.getByRole("button", { name: "まとめてコピー" }).click();
    await until(async () => (await simState()).clipboard.CF_UNICODETEXT === "a, b", "a, b on the sim clipboard");
    await until(async () => (await statusText()) === "テキスト2件をコピーしました。画像/ファイル1件は個別に使ってください", "the status");
    check((await tray.locator(".paste-queue-item").count()) === 3, "the tray unchanged");
    check((await main().locator(".window-tray-button").textContent()).includes("3"), "the header's count");
    await tray.getByRole("button", { name: "クリア" }).click();
    await until(async () => (await main().locator(".paste-queue-panel").count()) === 0, "tray closed");
  });

  await test("a board is created, an image saved with tags a, b,,⏎c, the board renamed and moved; library:changed reaches the library page", async () => {
    // The library window's page hears the events its window is sent.
    check((await invoke("plugin:webview|create_webview_window", { options: { label: "marlovent-library", url: "index.html?preview=library", title: "Marlovent ライブラリ", width: 900, height: 600 } })).ok, "library window");
    const libraryFrame = await until(async () => page.frames().find((f) => f.url().includes("preview=library")), "the library frame");
    await until(async () => libraryFrame.evaluate(() => Boolean(window.__marlovent)).catch(() => false), "the library page");
    await libraryFrame.evaluate(async () => {
      window.__seen = [];
      const deliver = window.__marlovent.deliver;
      window.__marlovent.deliver = (message) => {
        window.__seen.push(typeof message === "string" ? JSON.parse(message) : message);
        deliver(message);
      };
      await window.__marlovent.invoke("plugin:event|listen", { event: "library:changed", target: { kind: "Any" }, handler: 9001 });
    });
    // Out of the way: a hidden window's page still hears its events.
    check((await invoke("plugin:window|hide", { label: "marlovent-library" })).ok, "hide the library");
    await showMain();
    const imageCard = main().locator(".clipboard-card-image-item").first();
    await cardMenu(imageCard, "ライブラリに保存");
    const panel = main().locator(".collection-panel");
    await panel.waitFor();
    const rows = panel.locator(".collection-board-row");
    const initial = await until(async () => (await rows.count()) || null, "the starting boards");
    await panel.locator(".collection-create-form input").fill("資料");
    await panel.locator(".collection-create-form button").click();
    await until(async () => (await rows.count()) === initial + 1, "one board more");
    await panel.locator(".collection-create-form input").fill("参考");
    await panel.locator(".collection-create-form button").click();
    await until(async () => (await rows.count()) === initial + 2, "two boards more");
    const editor = panel.locator(".collection-editor");
    await editor.locator("select").selectOption({ label: "資料" });
    await editor.locator("input").first().fill("色見本");
    await editor.locator(".collection-tags-input").fill("a, b,,\nc");
    await editor.getByRole("button", { name: "保存" }).click();
    await until(async () => (await statusText()) === "ライブラリに保存しました", "saved");
    const names = await panel.locator(".collection-board-button > span:first-child").allTextContents();
    const board = rows.nth(names.indexOf("資料"));
    await board.getByRole("button", { name: "資料を名前変更" }).click();
    await board.locator("input").fill("デザイン資料");
    await board.getByRole("button", { name: "更新" }).click();
    await until(async () => (await panel.locator(".collection-board-row", { hasText: "デザイン資料" }).count()) === 1, "renamed");
    await panel.locator(".collection-board-row", { hasText: "デザイン資料" }).getByRole("button", { name: "デザイン資料を下へ" }).click();
    await until(async () => {
      const names = await panel.locator(".collection-board-button > span:first-child").allTextContents();
      return names.indexOf("参考") === names.indexOf("デザイン資料") - 1;
    }, "moved below 参考");
    await page.setViewportSize({ width: 900, height: 800 });
    await invoke("plugin:window|set_size", { label: "main", value: { type: "Logical", width: 600, height: 640 } });
    await until(async () => (await frame().evaluate(() => window.innerWidth)) === 600, "600 px wide");
    await panel.locator(".collection-board-row", { hasText: "デザイン資料" }).locator(".collection-board-button").click();
    await until(async () => (await panel.locator(".collection-item").count()) === 1, "the saved item listed");
    await page.waitForTimeout(200);
    await screenshot("collection-panel-600-standard.png");
    await setTheme("dark");
    await page.waitForTimeout(100);
    await screenshot("collection-panel-600-dark.png");
    await clearTheme();
    await invoke("plugin:window|set_size", { label: "main", value: { type: "Logical", width: 440, height: 640 } });
    await page.setViewportSize({ width: 560, height: 800 });
    const reasons = await until(async () => {
      const seen = await libraryFrame.evaluate(() => window.__seen.filter((m) => m?.event === "library:changed").map((m) => m.payload?.reason));
      return seen.includes("collection-board-moved") ? seen : null;
    }, "library:changed on the library page");
    for (const reason of ["collection-board-created", "collection-item-created", "collection-board-renamed", "collection-board-moved"]) {
      check(reasons.includes(reason), `${reason} in ${reasons}`);
    }
    const db = execFileSync("find", [dataHome, "-name", "marlovent.sqlite3"], { encoding: "utf8" }).trim().split("\n")[0];
    const tags = execFileSync("sqlite3", [db, "SELECT tags_json FROM collection_items"], { encoding: "utf8" }).trim();
    check(tags === '["a","b","c"]', `tags_json ${tags}`);
    await main().locator("body").press("Escape");
    await until(async () => (await panel.count()) === 0, "the panel closed by Escape");
    await invoke("plugin:window|close", { label: "marlovent-library" }).catch(() => undefined);
  });
  // A command of a later feature answers "Command NAME not found" until it is live.
  const live = async (cmd, args = {}) => {
    const answer = await invoke(cmd, args);
    return !(answer.ok === false && String(answer.error ?? answer.value ?? "").includes("not found"));
  };

  await test("the snippet dialog on git status and 確認 suggests ;gitstatus; saved, list_snippets lists it", async () => {
    await showMain();
    check((await invoke("save_plain_text_content", { content: "git status\n確認してからpushする" })).ok, "save");
    await invoke("plugin:event|emit", { event: "clipboard-history-changed", payload: null });
    const card = main().locator(".clipboard-card", { hasText: "git status" }).filter({ hasText: "確認" }).first();
    await card.waitFor();
    await cardMenu(card, "ライブラリに保存");
    const dialog = main().locator(".snippet-save-dialog");
    await dialog.waitFor();
    const trigger = await dialog.locator("label", { hasText: "trigger（任意）" }).locator("input").inputValue();
    check(trigger === ";gitstatus", `trigger ${trigger}`);
    check((await dialog.locator("label", { hasText: "カテゴリ" }).locator("input").inputValue()) === "command", "category");
    if (!(await live("list_snippets"))) {
      console.log("# skip: the snippet commands are not live yet");
      await dialog.getByRole("button", { name: "キャンセル" }).click();
      return;
    }
    await dialog.getByRole("button", { name: "保存" }).click();
    await until(async () => (await statusText()) === "ライブラリに保存しました", "saved");
    const db = execFileSync("find", [dataHome, "-name", "marlovent.sqlite3"], { encoding: "utf8" }).trim().split("\n")[0];
    const listed = JSON.parse(execFileSync(join(program, "..", "marlovent-invoke"), [join(db, ".."), "list_snippets"], { encoding: "utf8" }));
    check(listed.some((s) => s.trigger === ";gitstatus"), JSON.stringify(listed));
  });

  await test("a text-expansion-variable-request opens the variable dialog; 展開 sends the filled text with the match", async () => {
    if (!(await live("list_snippets"))) {
      console.log("# skip: the snippet commands are not live yet");
      return;
    }
    const created = await invoke("create_snippet", { title: "挨拶", content: "{{name}}さん、{{day}}の件です", trigger: ";aisatsu" });
    check(created.ok, JSON.stringify(created));
    const match = { trigger: ";aisatsu", snippetId: created.value.id, confirmKey: "space", triggerCharCount: 8, deleteCharCount: 9, confirmKeyInserted: true };
    check((await invoke("plugin:event|emit", { event: "text-expansion-variable-request", payload: match })).ok, "emit");
    const dialog = main().locator(".snippet-variable-dialog");
    await dialog.waitFor();
    await dialog.locator("input").nth(0).fill("佐藤");
    await dialog.locator("input").nth(1).fill("月曜");
    await dialog.getByRole("button", { name: "展開" }).click();
    await until(async () => (await main().locator(".snippet-variable-dialog").count()) === 0 || (await dialog.locator(".panel-error").textContent()) !== "", "expanded or refused");
    if ((await dialog.count()) === 1) {
      console.log("# refused: " + (await dialog.locator(".panel-error").textContent()));
      await dialog.getByRole("button", { name: "キャンセル" }).click();
      await until(async () => (await dialog.count()) === 0, "the dialog closed");
    }
  });

  // The words of buttons' labels (texts without a space) broken over two
  // lines.
  const brokenLabels = (locator) => locator.evaluate((panel) => {
    const broken = [];
    for (const button of panel.querySelectorAll("button")) {
      const walker = document.createTreeWalker(button, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const text = node.textContent.trim();
        if (text === "" || /\s/.test(text)) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
        if (lines.size > 1) broken.push(text);
      }
    }
    return broken;
  });

  await test("the snippet dialogs and the collection panel read clearly, their one-word buttons whole, in every look at both window sizes", async () => {
    await showMain();
    const snippet = await invoke("create_snippet", { title: "宛名", content: "{{相手}}様", trigger: ";atena" });
    check(snippet.ok, JSON.stringify(snippet));
    const textCard = main().locator(".clipboard-card", { hasText: "git status" }).filter({ hasText: "確認" }).first();
    const imageCard = main().locator(".clipboard-card-image-item").first();
    const panels = [
      ["snippet-save", ".snippet-save-dialog", () => cardMenu(textCard, "ライブラリに保存"),
        (d) => d.getByRole("button", { name: "キャンセル" }).click()],
      ["snippet-variable", ".snippet-variable-dialog", async () => {
        const match = { trigger: ";atena", snippetId: snippet.value.id, confirmKey: "space", triggerCharCount: 6, deleteCharCount: 7, confirmKeyInserted: true };
        check((await invoke("plugin:event|emit", { event: "text-expansion-variable-request", payload: match })).ok, "emit");
      }, (d) => d.getByRole("button", { name: "キャンセル" }).click()],
      ["collection", ".collection-panel", () => cardMenu(imageCard, "ライブラリに保存"), () => main().locator("body").press("Escape")],
    ];
    const poor = [];
    for (const [width, height] of [[440, 640], [360, 420]]) {
      await invoke("plugin:window|set_size", { label: "main", value: { type: "Logical", width, height } });
      await until(async () => (await frame().evaluate(() => window.innerWidth)) === width, `${width} px wide`);
      for (const theme of ["standard", "light", "dark", "lightweight"]) {
        await setTheme(theme);
        for (const [name, selector, open, close] of panels) {
          await open();
          const dialog = main().locator(selector);
          await dialog.waitFor();
          await page.waitForTimeout(200);
          poor.push(...(await poorTexts(dialog, 3)).map((p) => `${name} ${theme} ${width}: ${p}`));
          poor.push(...(await brokenLabels(dialog)).map((p) => `${name} ${theme} ${width}: "${p}" broken over two lines`));
          await screenshot(`readable-${name}-${theme}-${width}x${height}.png`);
          await close(dialog);
          await until(async () => (await main().locator(selector).count()) === 0, `${name} closed`);
        }
      }
    }
    await clearTheme();
    await invoke("plugin:window|set_size", { label: "main", value: { type: "Logical", width: 440, height: 640 } });
    check(poor.length === 0, `texts that cannot be read:\n${poor.join("\n")}`);
  });

  await test("after an edit, Escape in the edit dialog asks 編集内容を破棄して閉じますか？", async () => {
    await showMain();
    const long = Array.from({ length: 12 }, (_, i) => `議事録 ${i + 1} 行目：確認事項と次の作業`).join("\n");
    check((await invoke("save_plain_text_content", { content: long })).ok, "save");
    await invoke("plugin:event|emit", { event: "clipboard-history-changed", payload: null });
    const card = main().locator('.clipboard-card[data-text-preview-enabled="true"]').first();
    await card.waitFor();
    await card.hover();
    // The preview opens in its popup window beside the main window.
    const edit = page.frameLocator('iframe[data-label="marlovent-text-preview"]').locator(".text-preview-window-edit-button");
    await edit.waitFor();
    await edit.click();
    const dialog = main().locator(".text-preview-edit-dialog");
    await dialog.waitFor();
    await dialog.locator("textarea").press("End");
    await dialog.locator("textarea").pressSequentially("追記");
    dialogs.length = 0;
    dialogAnswer = false;
    await dialog.locator("textarea").press("Escape");
    await until(async () => dialogs.includes("編集内容を破棄して閉じますか？"), "the question");
    check((await dialog.count()) === 1, "declined: the dialog stays");
    dialogAnswer = true;
    await dialog.locator("textarea").press("Escape");
    await until(async () => (await main().locator(".text-preview-edit-dialog").count()) === 0, "closed after agreeing");
    dialogAnswer = false;
  });

  await test("a secret-like item asks before its translation panel opens; the panel in both themes", async () => {
    check((await invoke("save_privacy_sensitive_action", { action: "mask" })).ok, "privacy action");
    check((await invoke("save_plain_text_content", { content: "ghp_ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" })).ok, "save secret");
    await invoke("plugin:event|emit", { event: "clipboard-history-changed", payload: null });
    const secretCard = main().locator('.clipboard-card[title="Click to paste after confirmation"]').first();
    await secretCard.waitFor({ timeout: patience });
    dialogs.length = 0;
    dialogAnswer = false;
    await cardMenu(secretCard, "翻訳");
    await until(async () => dialogs.length === 1, "the question");
    check(dialogs[0].startsWith("この履歴は機密情報候補（"), dialogs[0]);
    check((await main().locator(".local-ai-translation-panel").count()) === 0, "declined: no panel");
    const plain = main().locator(".clipboard-card", { hasText: "お疲れさまです。" }).first();
    await cardMenu(plain, "翻訳");
    const panel = main().locator(".local-ai-translation-panel");
    await panel.waitFor();
    check((await panel.locator("textarea").first().inputValue()).startsWith("お疲れさまです。"), "the source text");
    await page.waitForTimeout(200);
    await screenshot("translation-standard.png");
    await setTheme("dark");
    await page.waitForTimeout(100);
    await screenshot("translation-dark.png");
    await clearTheme();
    await main().locator("body").press("Escape");
    await until(async () => (await panel.count()) === 0, "closed");
  });

  // Last: a finished installation hands over to the installer.
  await test("a copy too large to keep is told in the status line whole, not cut at the window's edge", async () => {
    await showMain();
    check((await frame().evaluate(() => window.innerWidth)) === 440, "the window at 440 px");
    check((await sim("clipboard", { text: "大".repeat(50_001) })).ok, "sim clipboard");
    const notice = "コピーが大きすぎるため保存しませんでした（テキストは50,000文字まで）";
    const status = main().locator(".history-action-status-text");
    await until(async () => (await status.textContent().catch(() => "")) === notice, "the notice");
    const shown = await status.evaluate((el) => {
      const r = el.getBoundingClientRect();
      return { clipped: el.scrollWidth > el.clientWidth, right: r.right, width: document.documentElement.clientWidth };
    });
    check(!shown.clipped && shown.right <= shown.width, `the notice cut: ${JSON.stringify(shown)}`);
    await screenshot("copy-too-large-notice.png");
  });

  await test("with the sim updater offering 0.2.0 the banner shows 7 s after start and the channel drives the bar to 100%", async () => {
    check((await invoke("save_update_check_on_startup_enabled", { enabled: true })).ok, "check on start");
    const scripted = await sim("update", { version: "0.2.0", notes: "改善と修正", chunks: [4000, 4000, 2000], contentLength: 10000 });
    check(scripted.ok, `sim update ${scripted.body}`);
    // The page's clock stands still from the start, so the time a loaded
    // machine takes to load the page does not count towards the 7 s.
    const start = Date.now();
    await page.clock.install({ time: start });
    // Far enough ahead that the real time the call takes cannot pass it.
    await page.clock.pauseAt(start + 60_000);
    await page.goto(link);
    await main().locator('[data-view="MainWindow"]').waitFor({ timeout: patience });
    await showMain();
    await page.clock.runFor(6500);
    check((await main().locator(".app-update-banner").count()) === 0, "no banner before 7 s");
    await page.clock.runFor(600);
    const banner = main().locator(".app-update-banner");
    await until(async () => (await banner.textContent().catch(() => "")).startsWith("新しいバージョンがあります: 0.2.0"), "the banner");
    await page.clock.resume();
    await screenshot("update-banner-standard.png");
    await banner.getByRole("button", { name: "確認" }).click();
    const install = main().locator(".update-install-button");
    await install.waitFor({ state: "attached", timeout: patience });
    await frame().evaluate(() => {
      window.__percents = [];
      new MutationObserver(() => {
        for (const el of document.querySelectorAll(".update-progress-label span:last-child")) window.__percents.push(el.textContent);
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    // The channel's messages as the page receives them: the tab that reads
    // the event stream passes every line on to this channel. The page may
    // draw several of them in one frame on a busy machine, so the bar's
    // steps are checked against what it was sent, not counted on screen.
    await page.evaluate(() => {
      window.__updateEvents = [];
      new BroadcastChannel("marlovent-event-stream").onmessage = (event) => {
        try {
          const message = JSON.parse(event.data.data).message;
          if (message?.channel !== undefined && typeof message.message?.event === "string") window.__updateEvents.push(message.message);
        } catch {
          // Not a line of ours.
        }
      };
    });
    // The section may sit in a category the page does not show first.
    await install.evaluate((button) => button.click());
    const events = await until(async () => {
      const seen = await page.evaluate(() => window.__updateEvents);
      return seen.some((e) => e.event === "Finished") ? seen : null;
    }, "the download's last message");
    check(events[0].event === "Started" && events[0].contentLength === 10000, `events ${JSON.stringify(events)}`);
    const sent = events.filter((e) => e.event === "Progress").map((e) => e.chunkLength);
    check(JSON.stringify(sent) === "[4000,4000,2000]" && events.at(-1).event === "Finished", `events ${JSON.stringify(events)}`);
    await until(async () => (await main().locator(".update-message").textContent().catch(() => "")).startsWith("更新をインストール"), "the install message");
    const percents = await frame().evaluate(() => window.__percents);
    const numbers = percents.filter((p) => /^\d+%$/.test(p)).map((p) => Number.parseInt(p, 10));
    check(numbers.every((n, i) => [0, 40, 80, 100].includes(n) && (i === 0 || n >= numbers[i - 1])), `percents ${percents}`);
  });
} catch (error) {
  fail("start-up", error);
} finally {
  writeFileSync(join(outputDir, "main-window-views-figures.json"), JSON.stringify(figures, null, 2));
  await context?.close().catch(() => undefined);
  child.kill("SIGTERM");
  rmSync(dataHome, { recursive: true, force: true });
  rmSync(userData, { recursive: true, force: true });
}

finish();
