// End-to-end: the local AI settings section, the translation panel and the
// snippet dialog's AI button against the real back end on the sim desktop,
// in Chromium. No model and no runtime are present, so every feature must
// answer with its own "not ready" text. Screenshots go to the folder named
// by MARLOVENT_E2E_OUTPUT (default: a temporary folder).
//   node local_ai.mjs PATH/TO/marlovent
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { check, chromium, chromiumArgs, fail, finish, programArgument, startProgram, test, until, mainWindowOf, patience } from "./harness.mjs";

const program = programArgument("local_ai.mjs");
const outputDir = process.env.MARLOVENT_E2E_OUTPUT ?? mkdtempSync(join(tmpdir(), "marlovent-e2e-output-"));
mkdirSync(outputDir, { recursive: true });

const dataHome = mkdtempSync(join(tmpdir(), "marlovent-e2e-local-ai-"));
const userData = mkdtempSync(join(tmpdir(), "marlovent-e2e-local-ai-chromium-"));
const { child, url } = startProgram(program, dataHome);

const FEATURE_COMMANDS = [
  "cancel_local_ai_processing", "copy_local_ai_translation_result", "generate_local_ai_snippet_draft",
  "get_local_ai_runtime_status", "get_local_ai_translation_status", "paste_local_ai_translation_result",
  "queue_auto_local_ai_analysis", "queue_local_ai_analysis", "save_local_ai_translation_result",
  "set_local_ai_paused", "start_local_ai_translation", "unload_local_ai_model", "delete_local_ai_model",
  "queue_auto_semantic_search_embeddings",
];

let context;
try {
  const link = await url;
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
  const { frame, main, invoke } = mainWindowOf(page);
  const screenshot = async (name) => {
    await page.waitForTimeout(180);
    await page.locator('iframe[data-label="main"]').screenshot({ path: join(outputDir, name) });
  };
  const section = () => main().locator('[data-settings-section-id="localAi"]');
  const fact = (label) => section().locator("dt", { hasText: new RegExp(`^${label}$`) }).locator("xpath=following-sibling::dd[1]");
  const inlineErrors = () => section().locator(".settings-inline-error").allTextContents();
  const chooseCategory = async (id) => {
    await main().locator(".settings-category-trigger").click();
    const option = main().locator(`.settings-category-popover[data-state="open"] #settings-category-option-${id}`);
    const label = await option.locator(".settings-category-option-label").textContent();
    await option.click();
    await until(async () => (await main().locator(".settings-category-trigger-label").textContent()) === label, `category ${id}`);
    await main().locator(".settings-category-popover").waitFor({ state: "detached" });
  };
  const cardMenu = async (card, entry) => {
    await card.scrollIntoViewIfNeeded();
    await card.hover();
    await card.locator(".clipboard-card-action-button").click();
    await main().getByRole("menuitem", { name: entry }).click();
  };
  const openSettings = async () => {
    await main().locator(".window-settings-button[aria-label='設定']").click();
    await main().locator('.settings-view[data-state="loaded"]').waitFor();
    // The local AI section sits among the operations; the category named
    // localAi is the tray's.
    await chooseCategory("operations");
    await section().waitFor();
  };
  const backToHistory = async () => {
    await main().locator('button[aria-label="コピー履歴へ戻る"]').first().click();
    await main().locator(".settings-view").waitFor({ state: "detached" });
  };

  await page.goto(link);
  await main().locator('[data-view="MainWindow"]').waitFor({ timeout: patience });

  await test("every local AI feature command is live", async () => {
    for (const cmd of FEATURE_COMMANDS) {
      const answer = await invoke(cmd, {});
      check(answer.ok || !String(answer.error ?? "").includes("not found"), `${cmd}: ${JSON.stringify(answer)}`);
    }
  });

  await test("switched on, the local AI section reports the worker from get_local_ai_runtime_status and no model", async () => {
    await openSettings();
    check((await section().locator(".local-ai-model-state").first().textContent()) === "未ダウンロード", "the model card");
    // The page asks for the worker's status only while local AI is on.
    await section().locator(".settings-toggle-row", { hasText: "ローカルAIラベル提案" }).click();
    await until(async () => (await invoke("get_settings", {})).value?.localAiEnabled === true, "local AI switched on");
    await until(async () => (await fact("ワーカー").textContent()) === "低優先度", "the worker's priority");
    check((await fact("モデル状態").textContent()) === "未ダウンロード", "the model status");
    check((await fact("キュー").textContent()) === "0件", "the queue");
    const pause = section().locator(".settings-toggle-row", { hasText: "AI処理を一時停止" });
    for (const paused of [true, false]) {
      await pause.click();
      await until(async () => (await invoke("get_settings", {})).value?.localAiPaused === paused, `paused ${paused}`);
      await until(async () => pause.locator(".settings-toggle-input").isEnabled(), "the switch free again");
    }
    for (const name of ["キューをキャンセル", "モデルをアンロード"]) {
      await section().getByRole("button", { name }).click();
      await until(async () => section().getByRole("button", { name }).isEnabled(), `${name} done`);
    }
    const errors = await inlineErrors();
    check(errors.length === 0, `errors ${JSON.stringify(errors)}`);
    check((await section().locator(".local-ai-runtime-hint").textContent()) === "翻訳を使うにはランタイムの取得が必要です。", "the runtime hint");
    await section().evaluate((el) => el.scrollIntoView());
    await screenshot("local-ai-settings-model.png");
    await section().locator(".local-ai-status-grid").evaluate((el) => el.scrollIntoView({ block: "center" }));
    await screenshot("local-ai-settings-worker.png");
    await backToHistory();
  });

  await test("a build without the publishers' digests refuses both downloads at once, saying why", async () => {
    await openSettings();
    // Nothing was fetched, so nothing failed a check: the texts say what the build lacks.
    const modelText = "このビルドには検証済みのダウンロード元がないため、モデルをダウンロードできません（公開元のSHA-256ダイジェストが設定されていません）";
    const runtimeText = "このビルドには検証済みのダウンロード元がないため、翻訳ランタイムをダウンロードできません（公開元のSHA-256ダイジェストとサイズが設定されていません）";
    const modelCard = section().locator(".local-ai-model-card").first();
    await modelCard.getByRole("button", { name: "ダウンロード", exact: true }).click();
    await until(async () => (await modelCard.locator(".settings-inline-error").allTextContents()).includes(modelText), "the model's message");
    const runtimeCard = section().locator(".local-ai-runtime-card");
    await runtimeCard.getByRole("button", { name: "ダウンロード", exact: true }).click();
    await until(async () => (await runtimeCard.locator(".settings-inline-error").allTextContents()).includes(runtimeText), "the runtime's message");
    const all = (await inlineErrors()).join(" ");
    check(!all.includes("検証に失敗"), `a verification failure reported: ${all}`);
    check((await modelCard.locator(".local-ai-model-state").textContent()) === "未ダウンロード", "nothing started for the model");
    check((await runtimeCard.locator(".local-ai-model-state").textContent()) === "未ダウンロード", "nothing started for the runtime");
    await runtimeCard.evaluate((el) => el.scrollIntoView({ block: "center" }));
    await screenshot("local-ai-settings-refused-downloads.png");
    await backToHistory();
  });

  await test("the translation panel answers 翻訳ランタイムの準備が必要です", async () => {
    check((await invoke("save_plain_text_content", { content: "お疲れさまです。資料を共有します。" })).ok, "save");
    await invoke("plugin:event|emit", { event: "clipboard-history-changed", payload: null });
    const card = main().locator(".clipboard-card", { hasText: "お疲れさまです。" }).first();
    await card.waitFor({ timeout: patience });
    await cardMenu(card, "翻訳");
    const panel = main().locator(".local-ai-translation-panel");
    await panel.waitFor();
    await panel.getByRole("button", { name: "翻訳する" }).click();
    await until(
      async () => (await panel.locator(".local-ai-translation-message").allTextContents()).includes("翻訳ランタイムの準備が必要です"),
      "the runtime text",
    );
    await screenshot("local-ai-translation-not-ready.png");
    await main().locator("body").press("Escape");
    await until(async () => (await panel.count()) === 0, "closed");
  });

  await test("the translation panel's 翻訳ランタイムの準備が必要です leads to the local AI settings", async () => {
    const card = main().locator(".clipboard-card", { hasText: "お疲れさまです。" }).first();
    await cardMenu(card, "翻訳");
    const panel = main().locator(".local-ai-translation-panel");
    await panel.getByRole("button", { name: "翻訳する" }).click();
    const lead = panel.getByRole("button", { name: "ローカルAI設定を開く" });
    await lead.waitFor({ timeout: 10_000 });
    await screenshot("local-ai-translation-setup-link.png");
    await lead.click();
    await main().locator('.settings-view[data-state="loaded"]').waitFor({ timeout: 10_000 });
    await until(async () => (await panel.count()) === 0, "the panel closed");
    check((await main().locator(".settings-category-trigger-label").textContent()) === "AI/検索", "the local AI category");
    const runtimeCard = section().locator(".local-ai-runtime-card");
    await runtimeCard.waitFor();
    // Where the runtime is prepared, in view without scrolling: the section's
    // heading just below the toolbar, not under it.
    await until(async () => (await section().evaluate((el) => {
      const heading = el.querySelector("h3") ?? el;
      const toolbar = document.querySelector(".settings-compact-toolbar").getBoundingClientRect();
      const box = heading.getBoundingClientRect();
      return box.top >= toolbar.bottom - 1 && box.bottom < window.innerHeight / 2;
    })), "the local AI section's heading at the top of the view");
    check(await runtimeCard.getByRole("button", { name: "ダウンロード", exact: true }).isVisible(), "the runtime's download button");
    await screenshot("local-ai-settings-from-translation.png");
    await backToHistory();
  });

  await test("the model's card reads the same, in the page's language, from the translation panel, the category and the settings search", async () => {
    const modelCard = () => section().locator(".local-ai-model-card:not(.local-ai-runtime-card)");
    const read = async () => {
      await modelCard().waitFor();
      // Once its record has come: the estimated size is the catalogue's.
      await until(async () => !/推定サイズ\s*0 B/.test(await modelCard().innerText()), "the model's figures");
      return (await modelCard().innerText()).replace(/\s+/g, " ").trim();
    };
    const seen = {};
    const card = main().locator(".clipboard-card", { hasText: "お疲れさまです。" }).first();
    await cardMenu(card, "翻訳");
    const panel = main().locator(".local-ai-translation-panel");
    await panel.getByRole("button", { name: "翻訳する" }).click();
    await panel.getByRole("button", { name: "ローカルAI設定を開く" }).click();
    seen.translation = await read();
    await backToHistory();
    await openSettings();
    seen.category = await read();
    await backToHistory();
    await main().locator(".window-settings-button[aria-label='設定']").click();
    await main().locator('.settings-view[data-state="loaded"]').waitFor();
    await main().locator('.settings-toolbar-icon[aria-label="検索"]').click();
    await main().locator(".settings-compact-search input").fill("ローカルAI");
    await section().waitFor();
    seen.search = await read();
    await screenshot("local-ai-model-card-from-search.png");
    await backToHistory();
    check(seen.translation === seen.category && seen.category === seen.search, JSON.stringify(seen, null, 1));
    check(seen.search.includes("履歴のラベル提案や画像内容の簡易判定に使用"), `the card's purpose in Japanese: ${seen.search}`);
    check(!/Used for|lightweight/.test(seen.search), `English on a Japanese card: ${seen.search}`);
    check(/推定サイズ \d+(\.\d+)? GB/.test(seen.search) && !seen.search.includes("バリアント -"), `the figures: ${seen.search}`);
  });

  await test("the snippet dialog's AI button answers ローカルAIランタイムの準備が必要です", async () => {
    const card = main().locator(".clipboard-card", { hasText: "お疲れさまです。" }).first();
    await cardMenu(card, "ライブラリに保存");
    const dialog = main().locator(".snippet-save-dialog");
    await dialog.waitFor();
    const button = dialog.locator(".snippet-ai-button");
    await until(async () => button.isEnabled(), "the AI button enabled with local AI on");
    await button.click();
    await until(async () => (await dialog.locator(".panel-error").textContent()) === "ローカルAIランタイムの準備が必要です", "the runtime text");
    await screenshot("local-ai-snippet-draft-not-ready.png");
    await dialog.getByRole("button", { name: "キャンセル" }).click();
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
