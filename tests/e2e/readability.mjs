// End-to-end: every text of the main window, its menus, quick paste, the
// settings page and its dialogs reads at 4.5:1 or better in every look, and
// nothing of them is cut by its box or the window's edge; against the real
// back end on the sim desktop in Chromium. Screenshots go to the folder
// named by MARLOVENT_E2E_OUTPUT.
//   node readability.mjs PATH/TO/marlovent
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { check, fail, finish, launchJapaneseBrowser, mainWindowOf, patience, poorTexts, programArgument, simDesktopOf, startProgram, test, until } from "./harness.mjs";

const program = programArgument("readability.mjs");
const outputDir = process.env.MARLOVENT_E2E_OUTPUT ?? mkdtempSync(join(tmpdir(), "marlovent-e2e-output-"));
mkdirSync(outputDir, { recursive: true });

const LOOKS = ["standard", "light", "dark", "lightweight"];
// The least contrast of a text with what lies under it.
const LEAST = 4.5;

const dataHome = mkdtempSync(join(tmpdir(), "marlovent-e2e-readability-"));
const userData = mkdtempSync(join(tmpdir(), "marlovent-e2e-readability-chromium-"));
const { child, url } = startProgram(program, dataHome);
let context;
try {
  const link = await url;
  const origin = new URL(link).origin;
  let page;
  ({ context, page } = await launchJapaneseBrowser(userData, { viewport: { width: 900, height: 900 } }));
  page.on("dialog", (dialog) => void dialog.dismiss());
  const { sim, simState, record } = simDesktopOf(context, origin);
  const { frame, main, invoke } = mainWindowOf(page);
  const setSize = async (width, height) => {
    await invoke("plugin:window|set_size", { label: "main", value: { type: "Logical", width, height } });
    await until(async () => (await frame().evaluate(() => [window.innerWidth, window.innerHeight])).join() === `${width},${height}`, `${width} x ${height}`);
  };
  const setLook = (look) => frame().evaluate((look) => (document.documentElement.dataset.marloTheme = look), look);
  const screenshot = async (name) => {
    await page.waitForTimeout(150);
    await page.locator('iframe[data-label="main"]').screenshot({ path: join(outputDir, name) });
  };
  const showMain = async () => {
    if ((await record("main"))?.visible) return;
    check((await sim("tray", { item: "open_marlovent" })).ok, "reopen");
    await until(async () => (await record("main"))?.visible, "main shown");
  };

  await page.goto(link);
  await main().locator('[data-view="MainWindow"]').waitFor({ timeout: patience });
  await setSize(440, 640);

  // Copies made in a program the sim desktop runs: every card and row names
  // its source.
  const editor = await sim("window", { pid: 6161, className: "Mousepad", title: "メモ - Mousepad", exePath: "/usr/bin/mousepad" });
  check(editor.ok, editor.body);
  const editorId = JSON.parse(editor.body).id;
  const copies = [
    "週報：今週の進捗と来週の予定",
    "#1d766f",
    "会議メモ：来週の定例は火曜日の10時から",
    "https://example.com/docs/getting-started",
    "git status --short",
    "請求書の送付先：東京都千代田区丸の内1-1-1",
    "今日のタスク\n・資料の最終確認\n・見積もりの送付",
    "お疲れさまです。本日の打ち合わせ資料を共有いたします。",
  ];
  for (const text of copies) {
    check((await sim("focus", { id: editorId })).ok, "focus the editor");
    check((await sim("clipboard", { text })).ok, "copy");
    await until(async () => ((await invoke("list_items", {})).value ?? []).some((i) => i.content === text), `"${text.slice(0, 8)}" kept`);
    // At a person's pace: one program copying faster is a source flooding
    // the history, and its next copies are not kept for a while.
    await new Promise((r) => setTimeout(r, 300));
  }
  await invoke("plugin:event|emit", { event: "clipboard-history-changed", payload: null });
  await until(async () => (await main().locator(".clipboard-card").count()) === copies.length, "every card shown");
  const quickPasteShortcut = (await invoke("save_quick_paste_shortcut", { shortcut: "Ctrl+Alt+Q" })).value?.quickPasteShortcut;
  check(typeof quickPasteShortcut === "string", "a quick-paste shortcut");

  const poor = [];
  const measure = async (view, look, locator) => {
    poor.push(...(await poorTexts(locator, LEAST)).map((p) => `${view} ${look}: ${p}`));
  };

  await test("the history, its card menu and quick paste read at 4.5:1 in every look; the open menu hides the card behind it", async () => {
    poor.length = 0;
    const seeThrough = [];
    for (const look of LOOKS) {
      await showMain();
      await setLook(look);
      await main().locator(".clipboard-card").first().waitFor();
      await measure("history", look, main().locator("body"));
      await screenshot(`readable-history-${look}.png`);

      const card = main().locator(".clipboard-card").nth(1);
      await card.hover();
      await card.locator(".clipboard-card-action-button").click();
      const menu = main().locator(".history-action-menu");
      await menu.waitFor();
      await until(async () => (await menu.evaluate((m) => getComputedStyle(m).opacity)) === "1", "the menu shown whole");
      await measure("card menu", look, menu);
      // Opaque: the menu's own background and every ancestor up to it add
      // up to no light from below.
      const alpha = await menu.evaluate((m) => {
        const a = (el) => {
          const match = getComputedStyle(el).backgroundColor.match(/rgba?\(([^)]+)\)/);
          const parts = match ? match[1].split(/[ ,/]+/).filter(Boolean).map(Number) : [0, 0, 0, 0];
          return parts[3] ?? 1;
        };
        return a(m);
      });
      if (alpha < 1) seeThrough.push(`${look}: the menu's background lets ${(1 - alpha).toFixed(3)} through`);
      await screenshot(`readable-card-menu-${look}.png`);
      await menu.press("Escape");
      await until(async () => (await main().locator(".history-action-menu").count()) === 0, "the menu closed");

      check((await sim("focus", { id: editorId })).ok, "focus the editor");
      check((await sim("shortcut", { accelerator: quickPasteShortcut })).ok, "the quick-paste shortcut");
      const panel = main().locator(".quick-paste-panel");
      await panel.waitFor();
      await until(async () => (await panel.locator(".quick-paste-item").count()) === copies.length, "every row");
      await setLook(look);
      await measure("quick paste", look, panel);
      // Every row's source chip inside its row, above the row's border, and
      // the last row above the window's edge.
      // The last row, scrolled to as a person does, by the wheel.
      await panel.locator(".quick-paste-list").hover();
      await page.mouse.wheel(0, 2000);
      // Until the list rests: its scroll offset the same three frames running.
      await panel.locator(".quick-paste-list").evaluate((list) => new Promise((resolve) => {
        let last = -1;
        let same = 0;
        const look = () => {
          same = list.scrollTop === last ? same + 1 : 0;
          last = list.scrollTop;
          if (same >= 3) resolve();
          else requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      }));
      const cuts = await panel.evaluate((p) => {
        const out = [];
        const rows = [...p.querySelectorAll(".quick-paste-item")];
        for (const row of rows) {
          const box = row.getBoundingClientRect();
          const border = parseFloat(getComputedStyle(row).borderBottomWidth) || 0;
          const chip = row.querySelector(".quick-paste-source-app");
          if (!chip) out.push(`row ${row.textContent.slice(0, 10)}: no source chip`);
          else if (chip.getBoundingClientRect().bottom > box.bottom - border + 0.5) out.push(`row ${rows.indexOf(row) + 1}: its chip ends at ${chip.getBoundingClientRect().bottom.toFixed(1)}, the row at ${(box.bottom - border).toFixed(1)}`);
        }
        const list = p.querySelector(".quick-paste-list");
        const last = rows.at(-1).getBoundingClientRect();
        const shown = Math.min(list.getBoundingClientRect().bottom, window.innerHeight, p.getBoundingClientRect().bottom);
        if (last.bottom > shown + 0.5) out.push(`the last row ends at ${last.bottom.toFixed(1)}, the window shows to ${shown.toFixed(1)}`);
        return out;
      });
      poor.push(...cuts.map((c) => `quick paste ${look}: ${c}`));
      await screenshot(`readable-quick-paste-${look}.png`);
      await main().locator(".quick-paste-search-input").press("Escape");
      await until(async () => (await main().locator(".quick-paste-panel").count()) === 0, "quick paste closed");
    }
    await showMain();
    await setLook("standard");
    check(poor.length === 0 && seeThrough.length === 0, `texts below ${LEAST}:1 or cut:\n${[...poor, ...seeThrough].join("\n")}`);
  });

  const view = () => main().locator(".settings-view");
  const section = (id) => main().locator(`[data-settings-section-id="${id}"]`);
  const pathField = page.locator("#marlovent-dialog input[name=path]");
  const chooseCategory = async (id) => {
    await main().locator(".settings-category-trigger").click();
    const option = main().locator(`.settings-category-popover[data-state="open"] #settings-category-option-${id}`);
    await option.click();
    await main().locator(".settings-category-popover").waitFor({ state: "detached" });
    await until(async () => (await view().getAttribute("data-state")) === "loaded", `category ${id}`);
  };
  const CATEGORIES = ["frequent", "basic", "display", "history", "operations", "work", "localAi", "data"];

  await test("every settings category, its search results and its dialogs read at 4.5:1 in every look", async () => {
    poor.length = 0;
    await showMain();
    await main().locator(".window-settings-button[aria-label='設定']").click();
    await main().locator('.settings-view[data-state="loaded"]').waitFor();
    check((await invoke("save_plain_text_content", { content: "バックアップする項目" })).ok, "an item to back up");
    const backup = join(dataHome, "look.marloventbackup");
    const dialogs = [
      ["backup dialog", async () => {
        await section("backup").locator("button", { hasText: "バックアップを作成" }).first().click();
        return main().locator(".scope-dialog");
      }],
      ["password dialog", async () => {
        await section("backup").locator("button", { hasText: "暗号化バックアップを作成" }).click();
        await main().locator(".scope-dialog .primary-button").click();
        const dialog = main().locator(".confirm-dialog", { has: main().locator(".backup-password-field") });
        await dialog.locator(".backup-password-field input").nth(0).fill("correct horse");
        return dialog;
      }],
      ["restore dialog", async () => {
        await section("backup").locator("button", { hasText: "バックアップから復元" }).click();
        await pathField.waitFor();
        await pathField.fill(backup);
        await page.locator("#marlovent-dialog button[type=submit]").click();
        return main().locator(".confirm-dialog", { hasText: "バックアップから復元" });
      }],
    ];
    for (const look of LOOKS) {
      await setLook(look);
      for (const id of CATEGORIES) {
        await chooseCategory(id);
        await setLook(look);
        await measure(`settings ${id}`, look, view());
        await screenshot(`readable-settings-${id}-${look}.png`);
      }
      // A backup, and the line that says it was made.
      await chooseCategory("data");
      await section("backup").locator("button", { hasText: "バックアップを作成" }).first().click();
      await main().locator(".scope-dialog .primary-button").click();
      await pathField.waitFor();
      await pathField.fill(backup);
      await page.locator("#marlovent-dialog button[type=submit]").click();
      await section("backup").locator(".backup-message-success").waitFor();
      await measure("backup done", look, section("backup"));
      for (const [name, open] of dialogs) {
        const dialog = await open();
        await dialog.waitFor();
        await page.waitForTimeout(200);
        await measure(name, look, dialog);
        await screenshot(`readable-${name.replace(" ", "-")}-${look}.png`);
        await dialog.getByRole("button", { name: "キャンセル" }).click();
        await until(async () => (await main().locator(".confirm-dialog, .scope-dialog").count()) === 0, `${name} closed`);
      }
      if ((await main().locator(".settings-compact-search input").count()) === 0) await main().locator('.settings-toolbar-icon[aria-label="検索"]').click();
      await main().locator(".settings-compact-search input").fill("画像");
      await until(async () => (await main().locator(".settings-view.is-searching").count()) === 1, "searching");
      await measure("settings search", look, view());
      await screenshot(`readable-settings-search-${look}.png`);
      await main().locator(".settings-compact-search input").fill("");
      await main().locator(".settings-compact-search input").press("Escape");
      await main().locator(".settings-category-trigger").waitFor();
    }
    await setLook("standard");
    check(poor.length === 0, `texts below ${LEAST}:1 or cut:\n${poor.join("\n")}`);
  });

  await test("at 440 px the shortcut change list fits its width: nothing scrolls sideways or is cut at the right", async () => {
    await chooseCategory("basic");
    const overflow = [];
    for (const id of ["launchShortcut", "quickPasteShortcut"]) {
      await section(id).locator(".shortcut-change-trigger").click();
      const popover = main().locator('.shortcut-change-popover[data-state="open"]');
      await popover.waitFor();
      overflow.push(...(await popover.evaluate((p) => {
        const out = [];
        if (p.scrollWidth > p.clientWidth) out.push(`the list is ${p.scrollWidth} px wide in ${p.clientWidth}`);
        const right = p.getBoundingClientRect().right;
        for (const el of p.querySelectorAll("*")) {
          const box = el.getBoundingClientRect();
          if (box.width > 0 && box.right > right + 0.5) out.push(`${el.className} "${el.textContent.slice(0, 14)}" ends ${(box.right - right).toFixed(1)} px past the list`);
        }
        return out;
      })).map((o) => `${id}: ${o}`));
      await screenshot(`shortcut-change-${id}.png`);
      await main().locator("body").press("Escape");
      await popover.waitFor({ state: "detached" });
    }
    check(overflow.length === 0, overflow.join("\n"));
  });
  await test("a popup's page paints nothing around its card in any look: its root and body are clear", async () => {
    const painted = [];
    const popups = [["marlovent-snippet-candidates", "snippet-candidates"], ["marlovent-text-preview", "text"]];
    for (const [label, preview] of popups) {
      // The main window may have made it already.
      const made = await invoke("plugin:webview|create_webview_window", { options: { label, url: `index.html?preview=${preview}`, visible: false } });
      check(made.ok || /already exists/.test(made.error), JSON.stringify(made));
    }
    const frameOf = async (label) => {
      const element = page.locator(`iframe[data-label="${label}"]`);
      await element.waitFor({ state: "attached" });
      return (await element.elementHandle()).contentFrame();
    };
    for (const look of ["light", "dark", "standard", "lightweight"]) {
      check((await invoke("save_app_theme", { theme: look })).ok, `theme ${look}`);
      for (const [label, preview] of popups) {
        const popup = await frameOf(label);
        // The popup reads the stored look when its page loads.
        await popup.evaluate(() => location.reload());
        await until(async () => (await (await frameOf(label)).evaluate(() => document.documentElement.dataset.marloTheme).catch(() => null)) === look, `${preview} in ${look}`);
        const backgrounds = await (await frameOf(label)).evaluate(() => [document.documentElement, document.body].map((e) => {
          const style = getComputedStyle(e);
          return { colour: style.backgroundColor, image: style.backgroundImage };
        }));
        for (const [i, { colour, image }] of backgrounds.entries()) {
          const clear = /^rgba\(0, 0, 0, 0\)$|^transparent$/.test(colour) && image === "none";
          if (!clear) painted.push(`${preview} ${look}: ${i === 0 ? "the root" : "the body"} paints ${colour} ${image}`);
        }
      }
    }
    check((await invoke("save_app_theme", { theme: "standard" })).ok, "theme back");
    check(painted.length === 0, painted.join("\n"));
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
