// End-to-end: the main window's search overlay with its filters, the detail
// view and quick paste, against the real back end on the sim desktop in
// Chromium. Screenshots go to the folder named by MARLOVENT_E2E_OUTPUT.
//   node main_window_views.mjs PATH/TO/marlovent
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { check, chromium, chromiumArgs, fail, finish, programArgument, startProgram, test, until } from "./harness.mjs";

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
  const page = context.pages()[0] ?? (await context.newPage());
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
  const frame = () => page.frames().find((f) => new URL(f.url()).pathname === "/index.html" && !new URL(f.url()).searchParams.get("preview"));
  const main = () => page.frameLocator('iframe[data-label="main"]');
  const invoke = (cmd, args) =>
    frame().evaluate(async ([cmd, args]) => {
      const wid = new URLSearchParams(location.search).get("wid");
      const answer = await fetch("/ipc", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ wid, id: 1, cmd, args }),
      });
      return answer.json();
    }, [cmd, args]);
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
  await main().locator('[data-view="MainWindow"]').waitFor({ timeout: 20_000 });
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
    await main().locator(".quick-paste-panel").waitFor({ timeout: 10_000 });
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
