// End-to-end: what floats over the main window's cards (the card menu, the
// hover previews, tooltips), the file cards' icons and how the window comes
// back after quick paste, against the real back end on the sim desktop in
// Chromium. Screenshots go to the folder named by MARLOVENT_E2E_OUTPUT.
//   node main_window_overlays.mjs PATH/TO/marlovent
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { check, fail, finish, launchJapaneseBrowser, mainWindowOf, programArgument, simDesktopOf, startProgram, test, until, patience } from "./harness.mjs";

const program = programArgument("main_window_overlays.mjs");
const outputDir = process.env.MARLOVENT_E2E_OUTPUT ?? mkdtempSync(join(tmpdir(), "marlovent-e2e-output-"));
mkdirSync(outputDir, { recursive: true });

const dataHome = mkdtempSync(join(tmpdir(), "marlovent-e2e-overlays-"));
const userData = mkdtempSync(join(tmpdir(), "marlovent-e2e-overlays-chromium-"));
const { child, url } = startProgram(program, dataHome);
let context;
try {
  const link = await url;
  const origin = new URL(link).origin;
  let page;
  ({ context, page } = await launchJapaneseBrowser(userData, { viewport: { width: 560, height: 800 } }));
  page.on("dialog", (dialog) => void dialog.dismiss());

  const { sim, simState, record } = simDesktopOf(context, origin);
  const { frame, main, invoke } = mainWindowOf(page);
  const screenshot = async (name) => {
    const path = join(outputDir, name);
    await page.locator('iframe[data-label="main"]').screenshot({ path });
    return path;
  };
  const resize = async (width, height) => {
    await invoke("plugin:window|set_size", { label: "main", value: { type: "Logical", width, height } });
    await until(async () => {
      const inner = await frame().evaluate(() => [window.innerWidth, window.innerHeight]);
      return inner[0] === width && inner[1] === height;
    }, `the window at ${width} x ${height}`);
  };
  const cards = () => main().locator(".clipboard-card");
  const openMenuOf = async (card) => {
    await card.hover();
    await card.locator(".clipboard-card-action-button").click();
    const menu = main().locator('.history-action-menu[data-state="open"]');
    await menu.waitFor({ timeout: patience });
    // Open, and still open once the page has settled after it.
    await page.waitForTimeout(250);
    check((await menu.count()) === 1, "the menu closed again by itself");
    return menu;
  };
  const closeMenu = async () => {
    // A screenshot scrolls the frame into view, and any scroll closes the menu.
    if ((await main().locator('.history-action-menu[data-state="open"]').count()) === 0) return;
    await main().locator('.history-action-menu [role="menuitem"]').first().press("Escape");
    await until(async () => (await main().locator(".history-action-menu").count()) === 0, "the menu removed");
  };
  const rectOf = (locator) => locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  });
  // Points across the menu where something else of the page would be hit.
  const coveredPoints = (menu) => menu.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const hidden = [];
    for (const fx of [0.1, 0.5, 0.9]) {
      for (const fy of [0.05, 0.3, 0.6, 0.95]) {
        const x = r.left + r.width * fx;
        const y = r.top + r.height * fy;
        const hit = document.elementFromPoint(x, y);
        if (!hit || !el.contains(hit)) hidden.push(`${Math.round(x)},${Math.round(y)}: ${hit?.className}`);
      }
    }
    return hidden;
  });
  const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

  await page.goto(link);
  await main().locator('[data-view="MainWindow"]').waitFor({ timeout: patience });
  await until(async () => (await main().locator(".history-skeleton").count()) === 0, "the first query");

  const texts = ["一番目のメモ", "二番目のメモ", "三番目のメモ", "四番目のメモ", "五番目のメモ"];
  for (const content of [...texts].reverse()) {
    const answer = await invoke("save_plain_text_content", { content });
    check(answer.ok && answer.value?.saved === true, `save ${JSON.stringify(answer)}`);
  }
  await invoke("plugin:event|emit", { event: "clipboard-history-changed", payload: null });
  await until(async () => (await cards().count()) === texts.length, "five cards");

  await test("the card menu opens inside the window for every card, where it fits neither below nor above too", async () => {
    for (const [width, height] of [[440, 600], [360, 420]]) {
      await resize(width, height);
      const count = await cards().count();
      for (let index = 0; index < count; index++) {
        const card = cards().nth(index);
        await card.scrollIntoViewIfNeeded();
        const menu = await openMenuOf(card);
        const box = await rectOf(menu);
        check(box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height,
          `${width} x ${height}, card ${index + 1}: menu at ${JSON.stringify(box)}`);
        // The button it belongs to stays uncovered, so a second press closes it.
        const button = await rectOf(card.locator(".clipboard-card-action-button"));
        check(!overlaps(box, button), `${width} x ${height}, card ${index + 1}: the menu covers its button`);
        const hidden = await coveredPoints(menu);
        check(hidden.length === 0, `${width} x ${height}, card ${index + 1}: covered at ${hidden.join("; ")}`);
        if (index === 2) await screenshot(`overlays-menu-middle-${width}x${height}.png`);
        await closeMenu();
      }
    }
    await resize(440, 600);
  });

  await test("a wide image's menu button is not under its preview button, and its menu is drawn over both", async () => {
    check((await sim("image", { width: 1600, height: 240, rgb: 0x3a7bd5 })).ok, "sim image");
    await until(async () => (await main().locator(".clipboard-card-image-item").count()) > 0, "the image card");
    const card = main().locator(".clipboard-card-image-item").first();
    await card.locator(".clipboard-card-image-foreground").waitFor();
    await card.hover();
    for (const name of [".clipboard-card-action-button", ".clipboard-card-image-preview-button"]) {
      const onTop = await card.locator(name).evaluate((button) => {
        const r = button.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return button.contains(hit) ? "" : String(hit?.className);
      });
      check(onTop === "", `${name} lies under ${onTop}`);
    }
    const menu = await openMenuOf(card);
    const hidden = await coveredPoints(menu);
    check(hidden.length === 0, `covered at ${hidden.join("; ")}`);
    await screenshot("overlays-menu-wide-image.png");
    await closeMenu();
  });
  await test("a wide image with OCR text keeps its picture and its badge out of the menu column, and no tooltip over it while the menu is open", async () => {
    const db = execFileSync("find", [dataHome, "-name", "marlovent.sqlite3"], { encoding: "utf8" }).trim().split("\n")[0];
    execFileSync("sqlite3", [db, "UPDATE clipboard_items SET ocr_text = '見積書 2026' WHERE item_kind = 'image'"]);
    await invoke("plugin:event|emit", { event: "clipboard-history-changed", payload: null });
    const card = main().locator(".clipboard-card-image-item").first();
    await card.locator(".ocr-card-badge").waitFor({ timeout: 10_000 });
    await card.hover();
    const button = card.locator(".clipboard-card-action-button");
    const [picture, column, badge] = await Promise.all([
      rectOf(card.locator(".clipboard-card-image-foreground")), rectOf(button), rectOf(card.locator(".ocr-card-badge"))]);
    check(picture.right <= column.left + 0.5, `the picture ${JSON.stringify(picture)} runs under the menu column ${JSON.stringify(column)}`);
    check(!overlaps(badge, picture), `the OCR badge ${JSON.stringify(badge)} covers the picture ${JSON.stringify(picture)}`);
    await openMenuOf(card);
    // Past the tooltips' delay, the pointer still on the button.
    await page.waitForTimeout(700);
    const tooltip = await button.evaluate((el) => Number(getComputedStyle(el, "::after").opacity));
    check(tooltip === 0, `the button's tooltip shows over the picture beside its open menu (opacity ${tooltip})`);
    await screenshot("overlays-menu-wide-image-ocr.png");
    await closeMenu();
  });

  await test("the card menu takes the keyboard, opened by the mouse or by Enter: arrows move through it, Escape gives the focus back", async () => {
    const card = cards().first();
    const focused = () => frame().evaluate(() => {
      const el = document.activeElement;
      return el?.getAttribute("role") === "menuitem" ? el.textContent : el?.classList.contains("clipboard-card-action-button") ? "…" : el?.tagName;
    });
    for (const how of ["mouse", "Enter"]) {
      if (how === "mouse") await openMenuOf(card);
      else {
        await card.locator(".clipboard-card-action-button").focus();
        await page.keyboard.press("Enter");
        await main().locator('.history-action-menu[data-state="open"]').waitFor({ timeout: 3000 });
      }
      const entries = await main().locator('.history-action-menu [role="menuitem"]').allTextContents();
      await until(async () => (await focused()) === entries[0], `${how}: the first entry focused, not ${await focused()}`, 3000);
      // The entry Enter runs is marked, however the menu was opened.
      const looks = await main().locator('.history-action-menu [role="menuitem"]').evaluateAll((els) =>
        els.slice(0, 2).map((el) => { const s = getComputedStyle(el); return `${s.borderColor} ${s.backgroundColor} ${s.outlineStyle}`; }));
      check(looks[0] !== looks[1], `${how}: the focused entry looks as the others do (${looks[0]})`);
      await page.keyboard.press("ArrowDown");
      check((await focused()) === entries[1], `${how}: ArrowDown reached ${await focused()}`);
      await page.keyboard.press("ArrowUp");
      await page.keyboard.press("ArrowUp");
      check((await focused()) === entries.at(-1), `${how}: ArrowUp from the first reached ${await focused()}`);
      await page.keyboard.press("Home");
      check((await focused()) === entries[0], `${how}: Home reached ${await focused()}`);
      await page.keyboard.press("Escape");
      await until(async () => (await main().locator(".history-action-menu").count()) === 0, `${how}: Escape closed the menu`);
      check((await focused()) === "…", `${how}: the focus after Escape is on ${await focused()}`);
    }
  });

  const previewVisible = async () => Boolean((await record("marlovent-image-preview"))?.visible);
  // The mouse over an element of the main window's page, arriving in steps
  // as a hand would; the sim cursor follows for the popup's placement.
  const pointAt = async (locator, dx = 0) => {
    const frameBox = await page.locator('iframe[data-label="main"]').boundingBox();
    const box = await locator.boundingBox();
    const x = box.x + box.width / 2 + dx;
    const y = box.y + box.height / 2;
    await sim("cursor", { x: Math.round(x), y: Math.round(y) });
    await page.mouse.move(x, y, { steps: 4 });
    return { x, y, frameBox };
  };
  const hideAndShowMain = async () => {
    check((await invoke("hide_marlo_vent_from_ui", {})).ok, "hide");
    await until(async () => !(await record("main"))?.visible, "main hidden");
    check((await sim("tray", { item: "open_marlovent" })).ok, "reopen");
    await until(async () => (await record("main"))?.visible, "main shown");
  };
  const imageFrame = () => main().locator(".clipboard-card-image-item .clipboard-card-image-frame").first();

  await test("no hover preview opens over an open panel", async () => {
    // Newer texts put the image card below where the tray opens.
    for (const content of ["六番目のメモ", "七番目のメモ", "八番目のメモ", "九番目のメモ", "十番目のメモ"]) {
      check((await invoke("save_plain_text_content", { content })).ok, "save");
    }
    await invoke("plugin:event|emit", { event: "clipboard-history-changed", payload: null });
    await until(async () => (await cards().count()) === 11, "eleven cards");
    const text = main().locator(".clipboard-card-text-item").first();
    const menu = await openMenuOf(text);
    await menu.getByRole("menuitem", { name: "トレイに追加" }).click();
    await main().locator(".paste-queue-panel").waitFor();
    await pointAt(imageFrame());
    await page.waitForTimeout(800);
    await screenshot("overlays-tray.png");
    check(!(await previewVisible()), "the preview opened over the tray");
    await main().locator('.paste-queue-panel button[aria-label="閉じる"]').click();
    await pointAt(imageFrame(), -30);
    await until(previewVisible, "the preview once the tray closed");
    await pointAt(main().locator(".clipboard-card-text-item").last());
    await until(async () => !(await previewVisible()), "the preview closed again");
  });

  await test("nothing under the tray panel shows through it, in every look", async () => {
    await main().locator(".window-tray-button").click();
    const panel = main().locator(".paste-queue-panel");
    await panel.waitFor();
    await page.waitForTimeout(400);
    const frameBox = await page.locator('iframe[data-label="main"]').boundingBox();
    const box = await panel.boundingBox();
    // Inside the rounded corners, where only the panel is drawn.
    const clip = { x: box.x + 8, y: box.y + 8, width: box.width - 16, height: box.height - 16 };
    const region = main().locator(".history-region");
    const seeThrough = [];
    try {
      for (const theme of ["standard", "light", "dark", "lightweight"]) {
        await frame().evaluate((theme) => (document.documentElement.dataset.marloTheme = theme), theme);
        await page.waitForTimeout(250);
        const over = await page.screenshot({ clip });
        await region.evaluate((el) => (el.style.visibility = "hidden"));
        await page.waitForTimeout(100);
        const alone = await page.screenshot({ clip });
        await region.evaluate((el) => (el.style.visibility = ""));
        if (!over.equals(alone)) seeThrough.push(theme);
        if (theme === "dark") await screenshot("overlays-tray-dark.png");
      }
    } finally {
      await frame().evaluate(() => (document.documentElement.dataset.marloTheme = "standard"));
      await main().locator('.paste-queue-panel button[aria-label="閉じる"]').click();
      await panel.waitFor({ state: "detached" });
    }
    check(frameBox && seeThrough.length === 0, `the cards show through the tray in ${seeThrough.join(", ")}`);
  });

  await test("a card in the tray shows its order number beside its text, not over its first letters", async () => {
    const card = main().locator(".clipboard-card-paste-queue").first();
    await card.waitFor();
    const layout = await card.evaluate((el) => {
      const box = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
      const content = el.querySelector(".clipboard-card-content");
      const walker = document.createTreeWalker(content, NodeFilter.SHOW_TEXT);
      const text = walker.nextNode();
      const range = document.createRange();
      range.setStart(text, 0);
      range.setEnd(text, 1);
      return { badge: box(el.querySelector(".clipboard-card-paste-queue-badge").getBoundingClientRect()), first: box(range.getBoundingClientRect()) };
    });
    check(!overlaps(layout.badge, layout.first), `the order number ${JSON.stringify(layout.badge)} covers the first letter ${JSON.stringify(layout.first)}`);
  });

  await test("shown again under a resting pointer, an image card opens no preview until the pointer moves", async () => {
    await pointAt(main().locator(".clipboard-card-text-item").last());
    await pointAt(imageFrame());
    await until(previewVisible, "the hover preview shown");
    await pointAt(main().locator(".clipboard-card-text-item").last());
    await until(async () => !(await previewVisible()), "the preview closed");
    await pointAt(imageFrame());
    await hideAndShowMain();
    // Past the quiet time after a hide, and with the pointer still resting.
    await page.waitForTimeout(1800);
    check(!(await previewVisible()), "the preview opened under a pointer that did not move");
    await pointAt(imageFrame(), 24);
    await until(previewVisible, "the preview after the pointer moved");
    await pointAt(main().locator(".clipboard-card-text-item").last());
    await until(async () => !(await previewVisible()), "the preview closed again");
  });

  await test("shown again under a resting pointer, a clipped text card opens no text preview until the pointer moves", async () => {
    const long = Array.from({ length: 8 }, (_, i) => `議事メモ ${i + 1} 行目：次の作業を確認する`).join("\n");
    check((await invoke("save_plain_text_content", { content: long })).ok, "save");
    await invoke("plugin:event|emit", { event: "clipboard-history-changed", payload: null });
    const clipped = main().locator('.clipboard-card[data-text-preview-enabled="true"]').first();
    await clipped.waitFor();
    const textPreviewVisible = async () => Boolean((await record("marlovent-text-preview"))?.visible);
    await pointAt(clipped);
    await until(textPreviewVisible, "the text preview over a hovered card", 20_000);
    await hideAndShowMain();
    await page.waitForTimeout(1500);
    check(!(await textPreviewVisible()), "the text preview opened under a pointer that did not move");
    await pointAt(clipped, 24);
    await until(textPreviewVisible, "the text preview after the pointer moved", 20_000);
    await pointAt(main().locator(".clipboard-card-image-item").first());
    await until(async () => !(await textPreviewVisible()), "the text preview closed");
    // The later checks point at the top card: a short one again.
    const longItem = (await invoke("list_items", {})).value.find((i) => i.content === long);
    check((await invoke("delete_clipboard_item", { id: longItem.id })).ok, "delete the long text");
    await invoke("plugin:event|emit", { event: "clipboard-history-changed", payload: null });
    await clipped.waitFor({ state: "detached" });
  });

  await test("a page that comes up under a resting pointer shows no tooltip until the pointer moves", async () => {
    const button = () => main().locator(".window-settings-button");
    const tooltipOpacity = () => button().evaluate((el) => Number(getComputedStyle(el, "::after").opacity));
    await pointAt(button());
    await until(async () => (await tooltipOpacity()) === 1, "the tooltip of a hovered button");
    await frame().evaluate(() => location.reload());
    await main().locator('[data-view="MainWindow"]').waitFor({ timeout: 20_000 });
    await button().waitFor();
    await page.waitForTimeout(1200);
    check((await tooltipOpacity()) === 0, "the tooltip shows under a pointer that did not move");
    await pointAt(button(), 6);
    await until(async () => (await tooltipOpacity()) === 1, "the tooltip once the pointer moved");
  });

  await test("after a click on a header button no tooltip stays up, there or once the pointer has left", async () => {
    const settings = main().locator(".window-settings-button");
    const shownTooltips = () => main().locator(".panel-header").evaluate((header) =>
      [...header.querySelectorAll("[data-tooltip]")].filter((el) => Number(getComputedStyle(el, "::after").opacity) > 0)
        .map((el) => el.dataset.tooltip));
    await pointAt(settings);
    await settings.click();
    await main().locator(".settings-view").waitFor();
    try {
      await page.waitForTimeout(800);
      check((await shownTooltips()).length === 0, `after the click: ${await shownTooltips()}`);
      await pointAt(main().locator(".settings-view"));
      await page.waitForTimeout(800);
      check((await shownTooltips()).length === 0, `once the pointer left: ${await shownTooltips()}`);
    } finally {
      const back = main().locator(".window-settings-button");
      await pointAt(back);
      await back.click();
      await main().locator(".clipboard-card").first().waitFor();
      // The list comes back and restores its scroll, which hides tooltips
      // until the pointer moves again.
      await page.waitForTimeout(600);
    }
  });

  await test("a tooltip shown when the window hid is not shown when it comes back", async () => {
    const close = main().locator(".window-close-button");
    const tooltipOpacity = () => close.evaluate((el) => Number(getComputedStyle(el, "::after").opacity));
    await pointAt(main().locator(".clipboard-card").first());
    await pointAt(close);
    await until(async () => (await tooltipOpacity()) === 1, "the close button's tooltip");
    await close.click();
    await until(async () => !(await record("main"))?.visible, "main hidden by ×");
    check((await sim("tray", { item: "open_marlovent" })).ok, "reopen");
    await until(async () => (await record("main"))?.visible, "main shown");
    await page.waitForTimeout(900);
    check((await tooltipOpacity()) === 0, "the tooltip of × shows again at once");
    await screenshot("overlays-reopened.png");
  });
  await test("file cards draw their icons from the page, not from an emoji font", async () => {
    const folder = mkdtempSync(join(tmpdir(), "marlovent-e2e-files-"));
    const one = join(folder, "見積書.pdf");
    const two = join(folder, "議事録.txt");
    writeFileSync(one, "pdf");
    writeFileSync(two, "txt");
    check((await invoke("save_file_history_enabled", { enabled: true })).ok, "file history on");
    for (const files of [[one], [folder], [one, two]]) {
      check((await sim("clipboard", { files })).ok, `sim files ${files}`);
      await until(async () => {
        const listed = await invoke("list_items", {});
        return listed.ok && listed.value.some((i) => i.itemKind === "file" && i.fileItems?.length === files.length
          && i.fileItems[0].filePath === files[0]);
      }, `the file item of ${files}`, 8000);
    }
    await invoke("plugin:event|emit", { event: "clipboard-history-changed", payload: null });
    await until(async () => (await main().locator(".clipboard-card-file-item").count()) === 3, "three file cards");
    const icons = await main().locator(".clipboard-card-file-item .clipboard-card-file-icon").evaluateAll((spans) =>
      spans.map((span) => {
        const svg = span.querySelector("svg");
        const box = svg?.getBoundingClientRect();
        return { kind: span.dataset.icon, text: span.textContent, drawn: Boolean(box && box.width >= 14 && box.height >= 14 && svg.querySelector("path")) };
      }));
    check(icons.map((i) => i.kind).join("") === "📦📁📄", `kinds ${JSON.stringify(icons)}`);
    check(icons.every((i) => i.text === "" && i.drawn), `icons ${JSON.stringify(icons)}`);
    await screenshot("overlays-file-cards.png");
    rmSync(folder, { recursive: true, force: true });
  });
  await test("after quick paste the main view comes back at its own size, its name whole", async () => {
    await resize(500, 640);
    // The size a person leaves the window at is kept once they stop resizing.
    await until(async () => {
      const saved = await invoke("get_window_size_setting", {});
      return saved.ok && saved.value?.width === 500 && saved.value?.height === 640;
    }, "the size saved");
    const shortcut = (await invoke("save_quick_paste_shortcut", { shortcut: "Ctrl+Alt+Q" })).value.quickPasteShortcut;
    const target = JSON.parse((await sim("window", { pid: 5252, className: "Notepad", title: "メモ帳", rect: { left: 0, top: 0, right: 800, bottom: 600 } })).body).id;
    await sim("focus", { id: target });
    check((await sim("shortcut", { accelerator: shortcut })).ok, "quick-paste shortcut");
    await main().locator(".quick-paste-panel").waitFor({ timeout: patience });
    await until(async () => (await frame().evaluate(() => window.innerWidth)) === 360, "the quick-paste size");
    await main().locator(".quick-paste-search-input").press("Escape");
    await until(async () => !(await record("main"))?.visible, "quick paste hid the window");
    check((await sim("tray", { item: "open_marlovent" })).ok, "reopen");
    await until(async () => (await frame().evaluate(() => [window.innerWidth, window.innerHeight].join("x"))) === "500x640", "the main view's own size");
    const saved = await invoke("get_window_size_setting", {});
    check(saved.value?.width === 500 && saved.value?.height === 640, `saved ${JSON.stringify(saved)}`);
    const title = await main().locator("#app-title").evaluate((h) => {
      const buttons = [...document.querySelectorAll(".window-action-button")].map((b) => b.getBoundingClientRect().left);
      return { clipped: h.scrollWidth > h.clientWidth, right: h.getBoundingClientRect().right, firstButton: Math.min(...buttons), text: h.textContent };
    });
    check(title.text === "Marlovent" && !title.clipped && title.right <= title.firstButton, `title ${JSON.stringify(title)}`);
    await screenshot("overlays-after-quick-paste.png");
  });

  await test("in the text expansion settings the key boxes lie beside the prefix field, not over it", async () => {
    await main().locator(".window-settings-button").click();
    await main().locator(".settings-category-trigger").click();
    await main().locator('.settings-category-popover[data-state="open"] #settings-category-option-work').click();
    await main().locator(".settings-category-popover").waitFor({ state: "detached" });
    const grid = main().locator(".snippet-expansion-grid");
    await grid.waitFor({ timeout: patience });
    await grid.scrollIntoViewIfNeeded();
    for (const [width, height] of [[500, 640], [360, 420]]) {
      await resize(width, height);
      const layout = await grid.evaluate((g) => {
        const box = (el) => {
          const r = el.getBoundingClientRect();
          return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        };
        return {
          prefix: box(g.querySelector('input[type="text"]')),
          column: box(g.querySelector('input[type="text"]').closest(".settings-select-field")),
          keys: [...g.querySelectorAll(".snippet-expansion-trigger-key")].map(box),
          boxes: [...g.querySelectorAll('.snippet-expansion-trigger-key input[type="checkbox"]')].map(box),
        };
      });
      check(layout.keys.length > 0, "no key boxes");
      check(layout.prefix.right <= layout.column.right + 0.5, `${width}: the prefix field runs out of its column ${JSON.stringify(layout)}`);
      for (const key of layout.keys) check(!overlaps(layout.prefix, key), `${width}: a key box over the prefix field ${JSON.stringify(layout)}`);
      for (const b of layout.boxes) check(b.bottom - b.top <= 20, `${width}: a check box drawn as a text field ${JSON.stringify(b)}`);
      await screenshot(`overlays-text-expansion-${width}.png`);
    }
    await resize(500, 640);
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
