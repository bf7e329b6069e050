// End-to-end: the settings page against the real back end on the sim
// desktop, in Chromium. Screenshots and the measured figures go to the
// folder named by MARLOVENT_E2E_OUTPUT (default: a temporary folder).
//   node settings.mjs PATH/TO/marlovent
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

import { check, chromium, chromiumArgs, fail, finish, programArgument, startProgram, test, until, mainWindowOf, patience } from "./harness.mjs";

const program = programArgument("settings.mjs");
const invokeTool = join(dirname(program), "marlovent-invoke");
const outputDir = process.env.MARLOVENT_E2E_OUTPUT ?? mkdtempSync(join(tmpdir(), "marlovent-e2e-output-"));
mkdirSync(outputDir, { recursive: true });

const figures = {};
const dataHome = mkdtempSync(join(tmpdir(), "marlovent-e2e-settings-"));
const dataDir = join(dataHome, "com.marlovent.app");
const database = join(dataDir, "marlovent.sqlite3");
const userData = mkdtempSync(join(tmpdir(), "marlovent-e2e-settings-chromium-"));
const { child, url } = startProgram(program, dataHome);

const sqlite = (sql) => execFileSync("/usr/bin/sqlite3", [database, sql], { encoding: "utf8" }).trim();
const invokeCli = (name, args = {}) => JSON.parse(execFileSync(invokeTool, [dataDir, name, JSON.stringify(args)], { encoding: "utf8" }));
const skipped = [];
const skip = (name, why) => {
  skipped.push(name);
  console.log(`ok - ${name} # SKIP ${why}`);
};

let context;
try {
  const link = await url;
  const origin = new URL(link).origin;
  context = await chromium.launchPersistentContext(userData, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    locale: "ja-JP",
    timezoneId: "UTC",
    viewport: { width: 560, height: 900 },
    args: [...chromiumArgs, "--lang=ja-JP"],
  });
  context.setDefaultTimeout(patience);
  const page = context.pages()[0] ?? (await context.newPage());
  const dialogs = [];
  page.on("dialog", (dialog) => {
    dialogs.push(dialog.message());
    void dialog.accept();
  });

  const sim = async (action, data) => {
    const response = await context.request.post(`${origin}/sim/${action}`, { headers: { Origin: origin }, data });
    return { ok: response.ok(), body: await response.text() };
  };
  const { frame, main, invoke } = mainWindowOf(page);
  // A command is live when the back end knows its name; a pending one is
  // refused as not found whatever its arguments.
  const isLive = async (cmd) => {
    const answer = await invoke(cmd, {});
    return answer.ok || !String(answer.error ?? "").includes("not found");
  };
  const view = () => main().locator(".settings-view");
  const section = (id) => main().locator(`[data-settings-section-id="${id}"]`);
  const setWidth = async (width, height = 760) => {
    await invoke("plugin:window|set_size", { label: "main", value: { type: "Logical", width, height } });
    await until(async () => (await frame().evaluate(() => window.innerWidth)) === width, `the window at ${width} px`);
  };
  const screenshot = async (name) => {
    await page.waitForTimeout(180);
    await page.locator('iframe[data-label="main"]').screenshot({ path: join(outputDir, name) });
  };
  const chooseCategory = async (id) => {
    await main().locator(".settings-category-trigger").click();
    const option = main().locator(`.settings-category-popover[data-state="open"] #settings-category-option-${id}`);
    const label = await option.locator(".settings-category-option-label").textContent();
    await option.click();
    await until(async () => (await main().locator(".settings-category-trigger-label").textContent()) === label, `category ${id}`);
    await main().locator(".settings-category-popover").waitFor({ state: "detached" });
  };
  const measureOpen = (selector) =>
    new Promise((resolve) => {
      const started = performance.now();
      document.querySelector(selector).click();
      const tick = () =>
        document.querySelector('.settings-view[data-state="loaded"]')
          ? resolve(Math.round((performance.now() - started) * 100) / 100)
          : requestAnimationFrame(tick);
      tick();
    });
  const openSettings = async () => {
    const ms = await frame().evaluate(measureOpen, ".window-settings-button[aria-label='設定']");
    figures.mountToSettingsAppliedMs?.push(ms);
  };
  const backToHistory = async () => {
    await main().locator('button[aria-label="コピー履歴へ戻る"]').first().click();
    await view().waitFor({ state: "detached" });
  };

  await page.goto(link);
  await main().locator('[data-view="MainWindow"]').waitFor({ timeout: patience });
  await setWidth(560);

  await test("the empty state's Set shortcut opens the page at the launch shortcut, at both window sizes", async () => {
    for (const [width, height] of [[560, 760], [360, 420]]) {
      await setWidth(width, height);
      const button = main().locator(".empty-state-shortcut .empty-state-action");
      await button.waitFor({ timeout: 10_000 });
      await button.click();
      await main().locator('.settings-view[data-state="loaded"]').waitFor();
      try {
        const launch = section("launchShortcut");
        await until(async () => {
          const [box, shown, bar] = await Promise.all([
            launch.locator("h3").first().boundingBox(), view().boundingBox(),
            main().locator(".settings-compact-toolbar").boundingBox()]);
          return box && shown && bar && box.y >= bar.y + bar.height - 1 && box.y + box.height <= shown.y + shown.height;
        }, `${width} x ${height}: the launch shortcut's title in view`, 5000);
        await screenshot(`settings-from-empty-state-${width}x${height}.png`);
      } finally {
        await backToHistory();
      }
    }
    await setWidth(560);
  });

  await test("a chosen category starts at its top, not where the last one was scrolled to", async () => {
    await setWidth(360, 420);
    await openSettings();
    try {
      for (const id of ["display", "data"]) {
        await view().evaluate((v) => v.scrollTo({ top: v.scrollHeight }));
        check((await view().evaluate((v) => v.scrollTop)) > 0, "the page scrolls");
        await chooseCategory(id);
        const top = await view().evaluate((v) => v.scrollTop);
        check(top === 0, `${id} opens scrolled to ${top}`);
      }
    } finally {
      await backToHistory();
      await setWidth(560);
    }
  });

  await test("the empty state's Set shortcut opens the page and records the launch shortcut", async () => {
    const button = main().locator(".empty-state-shortcut .empty-state-action");
    await button.waitFor({ timeout: patience });
    // Mount to settings applied: from the click to the first frame that
    // shows the loaded settings, measured in the page.
    figures.mountToSettingsAppliedMs = [await frame().evaluate(measureOpen, ".empty-state-shortcut .empty-state-action")];
    const launch = section("launchShortcut");
    check(await launch.isVisible(), "the launch shortcut section is shown");
    check((await launch.locator(".shortcut-status-pill").textContent()) === "未設定", "unset at first");
    await launch.locator(".shortcut-change-trigger").click();
    const popover = main().locator(".shortcut-change-popover[data-state='open']");
    await popover.waitFor();
    await screenshot("settings-shortcut-popover-standard.png");
    await popover.locator(".preset-popover-record").click();
    await until(async () => (await launch.locator(".shortcut-status-text").textContent()) === "キー入力待ちです。Escapeでキャンセルできます。", "recording");
    await page.keyboard.press("Shift+KeyZ");
    await until(async () => (await launch.locator(".settings-inline-error").textContent().catch(() => "")) === "修飾キーを1つ以上含めてください", "Shift+Z refused");
    await page.keyboard.press("Control+Alt+Space");
    await until(async () => (await launch.locator(".shortcut-status-pill").textContent()) === "有効", "the shortcut active");
    check((await launch.locator(".shortcut-status-text").textContent()) === "Ctrl + Alt + Space", "display text");
    await until(async () => (await invoke("get_settings", {})).value.launchShortcut === "CommandOrControl+Alt+Space", "the shortcut stored");
    // The back end registered it: pressing it shows the history.
    const pressed = await sim("shortcut", { accelerator: "CommandOrControl+Alt+Space" });
    check(pressed.ok, `shortcut press ${pressed.body}`);
    await view().waitFor({ state: "detached", timeout: patience });
  });

  await test("the gear opens the page; a preset replaces the shortcut and × clears it", async () => {
    await openSettings();
    const launch = section("launchShortcut");
    await launch.locator(".shortcut-change-trigger").click();
    await main().locator(".shortcut-change-popover .preset-popover-option", { hasText: "Ctrl + Alt + Z" }).click();
    await until(async () => (await launch.locator(".shortcut-status-text").textContent()) === "Ctrl + Alt + Z", "the preset saved");
    // The page shows the choice as it saves it; the store has it once the save is through.
    await until(async () => (await invoke("get_settings", {})).value.launchShortcut === "CommandOrControl+Alt+Z", "preset stored");
    // Recording: the registered shortcut pressed again reaches the recorder,
    // not the history; Escape ends recording without a save.
    await launch.locator(".shortcut-change-trigger").click();
    await main().locator(".shortcut-change-popover .preset-popover-record").click();
    check((await sim("shortcut", { accelerator: "CommandOrControl+Alt+Z" })).ok, "shortcut press while recording");
    await page.waitForTimeout(400);
    check((await view().count()) === 1, "the settings page stays while recording");
    await page.keyboard.press("Escape");
    await until(async () => (await launch.locator(".shortcut-status-text").textContent()) === "Ctrl + Alt + Z", "recording cancelled");
    check((await launch.locator(".settings-inline-error").count()) === 0, "no error after Escape");
    await launch.locator(".shortcut-clear-button").click();
    await until(async () => (await launch.locator(".shortcut-status-pill").textContent()) === "未設定", "cleared");
    await launch.locator(".shortcut-change-trigger").click();
    await main().locator(".shortcut-change-popover .preset-popover-option", { hasText: "Ctrl + Alt + Space" }).click();
    await until(async () => (await launch.locator(".shortcut-status-pill").textContent()) === "有効", "set again");
  });

  await test("searching filters the sections and an unknown word shows the empty line", async () => {
    await main().locator('.settings-toolbar-icon[aria-label="検索"]').click();
    const input = main().locator(".settings-compact-search input");
    await input.waitFor();
    await input.pressSequentially("ローカル ai", { delay: 30 });
    await until(async () => (await main().locator("[data-settings-section-id]:not([hidden])").count()) === 1, "one section");
    check((await main().locator("[data-settings-section-id]:not([hidden])").getAttribute("data-settings-section-id")) === "localAi", "the local AI section");
    await screenshot("settings-search-standard.png");
    // Commit time of one keystroke: from the key press to the list's change.
    figures.searchKeystrokeMs = [];
    for (const text of ["ストレージ", "ショートカット", "画像"]) {
      await input.fill("");
      for (const ch of text) {
        const ms = await frame().evaluate(
          (ch) =>
            new Promise((resolve) => {
              const list = document.querySelector(".settings-section-list");
              const input = document.querySelector(".settings-compact-search input");
              const started = performance.now();
              const observer = new MutationObserver(() => {
                observer.disconnect();
                resolve(performance.now() - started);
              });
              observer.observe(list, { attributes: true, subtree: true, childList: true });
              setTimeout(() => {
                observer.disconnect();
                resolve(null);
              }, 1000);
              const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
              setter.call(input, input.value + ch);
              input.dispatchEvent(new Event("input", { bubbles: true }));
            }),
          ch,
        );
        if (ms !== null) figures.searchKeystrokeMs.push(Math.round(ms * 100) / 100);
      }
    }
    await input.fill("該当なしの設定語");
    await main().locator(".settings-empty-results").waitFor();
    check((await main().locator(".settings-empty-results").textContent()) === "一致する設定が見つかりませんでした", "empty line");
    await input.press("Escape");
    await until(async () => (await main().locator(".settings-compact-search").count()) === 0, "search closed");
  });

  await test("in English the image search section and the categories follow the language; display matches by category", async () => {
    await main().locator(".language-options .position-option", { hasText: "English" }).click();
    await until(async () => (await main().locator(".settings-category-trigger-label").textContent()) === "Frequently used", "English labels");
    check((await main().locator("#image-search-title").textContent()) === "Image search", "image search heading");
    check((await main().locator("#theme-title").textContent()) === "テーマ", "other sections stay Japanese");
    await main().locator(".settings-toolbar-icon[aria-label='Search']").click();
    await main().locator(".settings-compact-search input").fill("display");
    await until(async () => (await main().locator("[data-settings-section-id]:not([hidden])").count()) === 5, "the display sections");
    const ids = await main().locator("[data-settings-section-id]:not([hidden])").evaluateAll((els) => els.map((e) => e.dataset.settingsSectionId).join(","));
    check(ids === "theme,historyDisplay,imagePreview,imageSearch,windowSize", ids);
    // The sections by their English names; an empty answer in English.
    const shown = () => main().locator("[data-settings-section-id]:not([hidden])").evaluateAll((els) => els.map((e) => e.dataset.settingsSectionId));
    for (const [word, expected] of [["shortcut", "launchShortcut"], ["theme", "theme"], ["file", "fileHistory"]]) {
      await main().locator(".settings-compact-search input").fill(word);
      await until(async () => (await shown()).includes(expected), `"${word}" finds ${expected}`);
    }
    await main().locator(".settings-compact-search input").fill("no such setting");
    await until(async () => (await main().locator(".settings-empty-results").textContent().catch(() => "")) === "No matching settings", "the empty answer in English");
    await main().locator(".settings-toolbar-icon[aria-label='Reset']").click();
    await main().locator(".language-options .position-option").nth(1).click();
    await until(async () => (await main().locator(".settings-category-trigger-label").textContent()) === "よく使う設定", "Japanese again");
    check((await invoke("get_display_language", {})).value === "ja", "language stored");
  });

  await test("the excluded-apps field saves one entry for Chat.exe, chat", async () => {
    await chooseCategory("data");
    const area = section("privacy").locator(".privacy-exclusion-editor textarea");
    await area.fill("Chat.exe, chat");
    await section("privacy").locator("h3").click();
    await until(async () => (await area.inputValue()) === "chat", "the field rewritten from the stored list");
    const stored = invokeCli("get_settings");
    check(JSON.stringify(stored.privacyExcludedSourceApps) === '["chat"]', `stored ${JSON.stringify(stored.privacyExcludedSourceApps)}`);
  });

  await test("the last expansion key cannot be unticked; Space ticked again comes first", async () => {
    await chooseCategory("work");
    const keys = section("snippetExpansion").locator(".snippet-expansion-grid .snippet-expansion-trigger-key input");
    const box = (i) => keys.nth(i);
    const settle = () => until(async () => !(await box(0).isDisabled()), "the section idle");
    await box(1).uncheck();
    await settle();
    await box(2).uncheck();
    await settle();
    await box(0).click();
    await until(async () => (await section("snippetExpansion").locator(".settings-inline-error").textContent().catch(() => "")) === "展開キーは1つ以上選んでください", "refused");
    check(await box(0).isChecked(), "Space stays ticked");
    check(JSON.stringify(invokeCli("get_settings").snippetExpansionTriggerKeys) === '["space"]', "nothing sent for the refusal");
    await box(2).check();
    await settle();
    await box(1).check();
    await settle();
    await box(0).uncheck();
    await settle();
    await box(0).check();
    await settle();
    const stored = invokeCli("get_settings").snippetExpansionTriggerKeys;
    check(JSON.stringify(stored) === '["space","enter","tab"]', `stored ${JSON.stringify(stored)}`);
  });

  await test("a refused autostart shows its text and the switch returns to OFF", async () => {
    check((await sim("autostart", { refuse: true })).ok, "sim autostart");
    await chooseCategory("basic");
    const startup = section("startup");
    await startup.locator(".settings-toggle-row").click();
    await until(async () => (await startup.locator(".settings-inline-error").textContent().catch(() => "")) === "自動起動を設定できませんでした", "the failure text");
    check(!(await startup.locator(".settings-toggle-input").isChecked()), "switch back to OFF");
    check((await startup.locator(".settings-toggle-state").textContent()) === "OFF", "state word");
    check((await sim("autostart", { refuse: false })).ok, "sim autostart healed");
  });

  await test("every category, at 560 and 360 px, standard and dark", async () => {
    const labels = ["frequent", "basic", "display", "history", "operations", "work", "localAi", "data"];
    for (const theme of ["standard", "dark"]) {
      check((await invoke("save_app_theme", { theme })).ok, "theme");
      await backToHistory();
      await openSettings();
      await until(async () => (await frame().evaluate(() => document.documentElement.dataset.marloTheme)) === theme, `theme ${theme}`);
      for (const width of [560, 360]) {
        await setWidth(width, width === 560 ? 900 : 760);
        for (const [i, label] of labels.entries()) {
          await chooseCategory(label);
          await main().locator(".settings-view").evaluate((el) => (el.scrollTop = 0));
          await screenshot(`settings-${String(i + 1).padStart(2, "0")}-${label}-${theme}-${width}.png`);
        }
      }
    }
    check((await invoke("save_app_theme", { theme: "standard" })).ok, "theme back");
    await setWidth(560, 900);
    await backToHistory();
    await openSettings();
  });

  await test("lowering the limit below 350 unpinned items asks, prunes and backs up; raising saves at once", async () => {
    const saved = await frame().evaluate(async () => {
      const wid = new URLSearchParams(location.search).get("wid");
      let ok = 0;
      for (let n = 0; n < 350; n++) {
        const answer = await fetch("/ipc", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ wid, id: n, cmd: "save_plain_text_content", args: { content: `保存件数の確認 ${String(n).padStart(3, "0")}` } }),
        });
        if ((await answer.json()).ok) ok++;
      }
      return ok;
    });
    check(saved === 350, `saved ${saved}`);
    await chooseCategory("frequent");
    const retention = section("historyRetention");
    await retention.locator(".retention-select-button").click();
    await main().locator(".retention-popover .retention-popover-option", { hasText: "100件" }).click();
    const dialog = main().locator(".retention-confirm-dialog");
    await dialog.waitFor();
    check((await dialog.textContent()).includes("変更すると、古い未ピン留め履歴250件が削除されます。"), await dialog.textContent());
    await screenshot("settings-retention-dialog-standard.png");
    await dialog.locator(".confirm-dialog-danger-button").click();
    const message = retention.locator(".retention-message");
    await message.waitFor();
    check((await message.textContent()) === "保存件数を100件に変更しました。削除された250件は自動バックアップから復元できます。", await message.textContent());
    check(sqlite("SELECT COUNT(*) FROM clipboard_items WHERE pinned_at IS NULL") === "100", "100 unpinned rows");
    const backups = join(dataDir, "retention-backups");
    check(existsSync(backups) && readdirSync(backups).length > 0, "a retention backup exists");
    await retention.locator(".retention-select-button").click();
    await main().locator(".retention-popover .retention-popover-option", { hasText: "5,000件" }).click();
    await until(async () => (await retention.locator(".retention-select-label").textContent()) === "5,000件", "raised");
    check((await main().locator(".confirm-dialog").count()) === 0, "no dialog for a raise");
    check(invokeCli("get_settings").historyRetentionLimit === "5000", "raise stored");
  });

  await test("the secret-like chooser never shows an item's full text; deleting the text history leaves no text rows", async () => {
    const secret = "ghp_ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    check((await invoke("save_privacy_sensitive_action", { action: "mask" })).ok, "mask secrets");
    const saved = await invoke("save_plain_text_content", { content: secret });
    check(saved.ok, `save secret ${JSON.stringify(saved)}`);
    await chooseCategory("data");
    await section("privacyCleanup").locator("button", { hasText: "秘密情報らしい履歴を確認" }).click();
    const chooser = main().locator(".secret-history-dialog");
    await chooser.waitFor();
    check((await chooser.locator(".secret-history-item").count()) >= 1, "candidates listed");
    const html = await frame().evaluate(() => document.documentElement.outerHTML);
    check(!html.includes(secret), "the full secret reached the DOM");
    await screenshot("settings-secret-chooser-standard.png");
    await chooser.locator(".confirm-dialog-actions button").first().click();
    await chooser.waitFor({ state: "detached" });
    await section("delete").locator("button", { hasText: "テキスト履歴だけ削除" }).click();
    const confirm = main().locator(".confirm-dialog");
    await confirm.waitFor();
    await confirm.locator(".confirm-dialog-danger-button").click();
    const message = section("delete").locator(".data-management-message");
    await message.waitFor();
    check((await message.textContent()) === "テキスト履歴を削除しました", await message.textContent());
    check(sqlite("SELECT COUNT(*) FROM clipboard_items WHERE item_kind IN ('text', 'rich_text')") === "0", "text rows left");
  });

  await test("the usage panel counts; a storage clean-up with nothing to remove says so", async () => {
    await chooseCategory("data");
    const usage = section("usage");
    await usage.locator(".history-usage-refresh").click();
    await until(async () => ((await usage.locator(".history-usage-row strong").first().textContent().catch(() => "")) ?? "").endsWith("件"), "usage figures");
    const total = Number(sqlite("SELECT COUNT(*) FROM clipboard_items WHERE pinned_at IS NULL"));
    const row = await usage.locator(".history-usage-row strong").first().textContent();
    check(row === `${total.toLocaleString("ja-JP")} / 5,000件`, `usage row ${row}`);
    await section("storage").locator(".data-management-button").click();
    const message = section("storage").locator(".data-management-message");
    await message.waitFor();
    check((await message.textContent()) === "整理できるローカルデータはありませんでした。", await message.textContent());
  });

  await test("choosing a theme restyles the page at once", async () => {
    await chooseCategory("display");
    await section("theme").locator(".position-option", { hasText: "ダーク" }).click();
    await until(async () => (await frame().evaluate(() => document.documentElement.dataset.marloTheme)) === "dark", "dark theme");
    check(invokeCli("get_settings").appTheme === "dark", "theme stored");
    await section("theme").locator(".position-option", { hasText: "標準" }).click();
    await until(async () => (await frame().evaluate(() => document.documentElement.dataset.marloTheme)) === "standard", "standard theme");
  });

  await test("システム says it follows the browser's light or dark setting, and follows it as it changes", async () => {
    await chooseCategory("display");
    const system = section("theme").locator(".position-option", { hasText: "システム" });
    const described = (await system.innerText()).replace(/\s+/g, " ");
    check(described.includes("ブラウザの外観設定（明るい/暗い）に合わせる") && !described.includes("Windows"), described);
    const look = () => frame().evaluate(() => document.documentElement.dataset.marloTheme);
    await page.emulateMedia({ colorScheme: "dark" });
    await system.click();
    await until(async () => (await look()) === "dark", "dark, as the browser prefers");
    await page.emulateMedia({ colorScheme: "light" });
    await until(async () => (await look()) === "light", "light once the browser prefers light");
    await page.emulateMedia({ colorScheme: "dark" });
    await until(async () => (await look()) === "dark", "dark again");
    await screenshot("settings-theme-system-dark.png");
    await page.emulateMedia({ colorScheme: null });
    await section("theme").locator(".position-option", { hasText: "標準" }).click();
    await until(async () => (await look()) === "standard", "standard theme");
  });

  await test("the window-size reset changes the size of main and not its position", async () => {
    await setWidth(500, 700);
    const before = (await invoke("plugin:window|outer_position", { label: "main" })).value;
    await chooseCategory("display");
    await section("windowSize").locator("button").click();
    const defaults = (await invoke("get_window_size_setting", {})).value;
    await until(async () => (await frame().evaluate(() => window.innerWidth)) !== 500, "resized");
    const after = (await invoke("plugin:window|outer_position", { label: "main" })).value;
    check(JSON.stringify(before) === JSON.stringify(after), `moved from ${JSON.stringify(before)} to ${JSON.stringify(after)}`);
    figures.resetWindowSize = defaults;
    await setWidth(560, 900);
  });

  await test("the backup dialog proposes a name from the clock; backups and restore when their commands are live", async () => {
    await page.clock.setFixedTime(new Date("2026-03-01T00:05:01Z"));
    await chooseCategory("data");
    await section("backup").locator("button", { hasText: "バックアップを作成" }).first().click();
    await main().locator(".scope-dialog .primary-button").click();
    const pathField = page.locator("#marlovent-dialog input[name=path]");
    await pathField.waitFor({ timeout: patience });
    const proposed = await pathField.inputValue();
    check(proposed === "Marlovent_Backup_20260301_000501.marloventbackup", `proposed ${proposed}`);
    const live = (await isLive("export_history_backup")) && (await isLive("import_history_backup")) && (await isLive("export_encrypted_history_backup"));
    if (!live) {
      await page.locator("#marlovent-dialog button", { hasText: "キャンセル" }).click();
      await pathField.waitFor({ state: "detached" });
      skip("plain and encrypted backups round-trip", "backup commands not live yet");
      return;
    }
    // The text history was emptied above: one item gives the restore something to bring back.
    check((await invoke("save_plain_text_content", { content: "バックアップから戻る項目" })).ok, "an item to back up");
    const plain = join(dataHome, "plain.marloventbackup");
    await pathField.fill(plain);
    await page.locator("#marlovent-dialog button[type=submit]").click();
    await section("backup").locator(".backup-message-success").waitFor({ timeout: patience });
    const names = execFileSync("/usr/bin/python3", ["-c", "import sys, zipfile; print(' '.join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))", plain], { encoding: "utf8" });
    for (const name of ["manifest.json", "items.json", "settings.json"]) check(names.split(" ").map((s) => s.trim()).includes(name), `${name} in ${names}`);
    // An encrypted backup, then a restore with a wrong and the right password.
    const encrypted = join(dataHome, "locked.marloventbackup");
    await section("backup").locator("button", { hasText: "暗号化バックアップを作成" }).click();
    await main().locator(".scope-dialog .primary-button").click();
    const fields = main().locator(".backup-password-field input");
    await fields.nth(0).fill("correct horse");
    await fields.nth(1).fill("correct horse");
    await main().locator(".confirm-dialog .primary-button").click();
    await pathField.waitFor();
    await pathField.fill(encrypted);
    await page.locator("#marlovent-dialog button[type=submit]").click();
    await section("backup").locator(".backup-message-success").waitFor({ timeout: patience });
    check((await invoke("delete_all_history", {})).ok, "history emptied");
    await section("backup").locator("button", { hasText: "バックアップから復元" }).click();
    await pathField.waitFor();
    await pathField.fill(encrypted);
    await page.locator("#marlovent-dialog button[type=submit]").click();
    const restore = main().locator(".confirm-dialog", { hasText: "バックアップから復元" });
    await restore.waitFor();
    await restore.locator("input").fill("wrong horse");
    await restore.locator(".primary-button").click();
    await until(
      async () => (await section("backup").locator(".backup-message-error").textContent().catch(() => "")) === "パスワードが正しくないか、バックアップを復号できませんでした",
      "the wrong-password text",
    );
    check((await restore.locator("input").inputValue()) === "wrong horse", "the dialog keeps the typed password");
    await restore.locator("input").fill("correct horse");
    await restore.locator(".primary-button").click();
    await restore.waitFor({ state: "detached", timeout: patience });
    check(Number(sqlite("SELECT COUNT(*) FROM clipboard_items")) > 0, "the history returned");
    await screenshot("settings-backup-restored-standard.png");
    // The portable export: the chosen .csv name is written as a zip.
    await section("portableExport").locator("button", { hasText: "CSV + 画像でエクスポート" }).click();
    await main().locator(".scope-dialog .primary-button").click();
    await pathField.waitFor();
    await pathField.fill(join(dataHome, "export.csv"));
    await page.locator("#marlovent-dialog button[type=submit]").click();
    await section("portableExport").locator(".backup-message-success").waitFor({ timeout: patience });
    const entries = execFileSync("/usr/bin/python3", ["-c", "import sys, zipfile; print(' '.join(zipfile.ZipFile(sys.argv[1]).namelist()))", join(dataHome, "export.zip")], { encoding: "utf8" });
    check(entries.startsWith("history.csv README.txt"), `portable entries ${entries}`);
    await screenshot("settings-portable-export-standard.png");
  });
  await test("Enter in the confirm field creates the encrypted backup; a wrong restore password shows its error in the open dialog", async () => {
    await chooseCategory("data");
    const pathField = page.locator("#marlovent-dialog input[name=path]");
    const encrypted = join(dataHome, "enter.marloventbackup");
    check((await invoke("save_plain_text_content", { content: "Enterで守る項目" })).ok, "an item to back up");
    await section("backup").locator("button", { hasText: "暗号化バックアップを作成" }).click();
    await main().locator(".scope-dialog .primary-button").click();
    const fields = main().locator(".backup-password-field input");
    // The dialog opens in its password field: a person just types.
    await until(() => fields.nth(0).evaluate((el) => el === document.activeElement), "the focus in the password field");
    await page.keyboard.type("battery staple");
    // Enter in the password field goes on to the confirmation, which does not match yet.
    await page.keyboard.press("Enter");
    check(await fields.nth(1).evaluate((el) => el === document.activeElement), "Enter in the password field moved to the confirmation");
    check((await pathField.count()) === 0, "Enter in the password field submitted");
    check((await fields.nth(0).inputValue()) === "battery staple", "the typed password in its field");
    await page.keyboard.type("battery staple");
    await page.keyboard.press("Enter");
    await pathField.waitFor({ timeout: patience });
    await pathField.fill(encrypted);
    await page.locator("#marlovent-dialog button[type=submit]").click();
    await section("backup").locator(".backup-message-success").waitFor({ timeout: patience });
    check(existsSync(encrypted), "the encrypted backup written");

    await section("backup").locator("button", { hasText: "バックアップから復元" }).click();
    await pathField.waitFor();
    await pathField.fill(encrypted);
    await page.locator("#marlovent-dialog button[type=submit]").click();
    const restore = main().locator(".confirm-dialog", { hasText: "バックアップから復元" });
    await restore.waitFor();
    await until(() => restore.locator("input").evaluate((el) => el === document.activeElement), "the focus in the restore's password field");
    await page.keyboard.type("wrong staple");
    await page.keyboard.press("Enter");
    const error = restore.locator(".settings-inline-error");
    await until(async () => (await error.textContent().catch(() => "")) === "パスワードが正しくないか、バックアップを復号できませんでした", "the wrong-password text in the dialog");
    // Shown on top, not behind the dialog: the point at its centre is the text itself.
    const onTop = await error.evaluate((el) => {
      const box = el.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return hit === el || el.contains(hit);
    });
    check(onTop, "the error is covered");
    await screenshot("settings-restore-wrong-password.png");
    await restore.locator(".primary-button").waitFor();
    await restore.locator("input").fill("battery staple");
    await restore.locator("input").press("Enter");
    await restore.waitFor({ state: "detached", timeout: patience });
    await section("backup").locator(".backup-message-success").waitFor({ timeout: patience });
  });
} catch (error) {
  fail("settings suite", error);
} finally {
  figures.skipped = skipped;
  writeFileSync(join(outputDir, "settings-figures.json"), JSON.stringify(figures, null, 2));
  console.log(`figures: ${JSON.stringify(figures)}`);
  await context?.close().catch(() => undefined);
  child.kill("SIGTERM");
  rmSync(dataHome, { recursive: true, force: true });
  rmSync(userData, { recursive: true, force: true });
}

finish();
