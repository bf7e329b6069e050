// End-to-end: the library window against the real back end on the sim
// desktop, in Chromium: its sections with real history, board and file
// items, the image section's search information, its messages and its size
// across openings. Screenshots go to MARLOVENT_E2E_OUTPUT.
//   node library.mjs PATH/TO/marlovent
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

import { check, fail, finish, invokeIn, launchJapaneseBrowser, programArgument, simDesktopOf, startProgram, test, until, patience } from "./harness.mjs";
import { stripesPng } from "./png.mjs";

const program = programArgument("library.mjs");
const outputDir = process.env.MARLOVENT_E2E_OUTPUT ?? mkdtempSync(join(tmpdir(), "marlovent-e2e-output-"));
mkdirSync(outputDir, { recursive: true });

const dataHome = mkdtempSync(join(tmpdir(), "marlovent-e2e-library-"));
const userData = mkdtempSync(join(tmpdir(), "marlovent-e2e-library-chromium-"));
const filesDir = mkdtempSync(join(tmpdir(), "marlovent-e2e-library-files-"));
const { child, url } = startProgram(program, dataHome);
const DPR = 1.5;
let context;

try {
  const link = await url;
  const origin = new URL(link).origin;
  let page;
  ({ context, page } = await launchJapaneseBrowser(userData, { viewport: { width: 1500, height: 1000 }, deviceScaleFactor: DPR }));
  if (process.env.MARLOVENT_E2E_CONSOLE) page.on("console", (m) => console.log(`console: ${m.text()}`));
  const dialogs = [];
  page.on("dialog", (dialog) => {
    dialogs.push(dialog.message());
    void dialog.accept();
  });

  const { sim, simState, record } = simDesktopOf(context, origin);
  const frame = async (label) => {
    for (const f of page.frames()) {
      if (!f.url().includes("/index.html")) continue;
      const element = await f.frameElement().catch(() => null);
      if (element && (await element.getAttribute("data-label")) === label) return f;
    }
    return null;
  };
  const view = (label) => page.frameLocator(`iframe[data-label="${label}"]`);
  const library = () => view("marlovent-library");
  const invoke = async (cmd, args, label = "main") => invokeIn(await frame(label), cmd, args);
  const ok = async (cmd, args) => {
    const answer = await invoke(cmd, args);
    check(answer.ok, `${cmd}: ${JSON.stringify(answer)}`);
    return answer.value;
  };
  const shot = async (name) => {
    await new Promise((r) => setTimeout(r, 300));
    await page.locator('iframe[data-label="marlovent-library"]').screenshot({ path: join(outputDir, name) });
  };
  const openLibrary = async () => {
    if (!(await record("main"))?.visible) check((await sim("tray", { item: "open_marlovent" })).ok, "reopen main");
    await until(async () => (await record("main"))?.visible, "main shown");
    await view("main").locator(".window-library-button").click();
    await until(async () => (await record("marlovent-library"))?.visible, "the library shown");
    await library().locator(".library-window-shell").waitFor({ timeout: patience });
  };
  const closeLibrary = async () => {
    await page.locator('section[data-label="marlovent-library"] button[aria-label="close"]').click();
    await until(async () => (await record("marlovent-library")) === null, "the library closed");
  };
  const section = async (label) => {
    await library().locator(".library-sidebar button", { hasText: label }).first().click();
    await until(async () => (await library().locator(".library-sidebar .is-active span").first().textContent()) === label, `section ${label}`);
  };

  // Input the user typed and never copied, saved before the page starts so
  // that the header's likely-lost count holds it from the first reading.
  const dataDir = join(dataHome, "com.marlovent.app");
  const invokeTool = join(dirname(program), "marlovent-invoke");
  const tool = (name, args) => {
    const run = spawnSync(invokeTool, [dataDir, name, JSON.stringify(args)], { encoding: "utf8", env: { ...process.env, MARLOVENT_PLATFORM: "sim", DISPLAY: "" } });
    return { ok: run.status === 0, out: (run.stdout || run.stderr || "").trim() };
  };
  const snapshot = (over) => ({ request: { appKey: "notepad", appName: "メモ帳", windowTitle: "議事録の下書き", fieldHint: "本文", content: "x", captureReason: "focus_lost", sensitiveScore: 0, isLikelyLost: false, ...over } });
  for (const s of [
    snapshot({ content: "来週の予算会議で確認すること\n- 見積もりの再提出\n- 出張の日程", isLikelyLost: true }),
    snapshot({ content: "来週の予算会議で確認すること\n- 見積もりの再提出", isLikelyLost: true }),
    snapshot({ appKey: "mail", appName: "メール", windowTitle: "返信: 打ち合わせ", content: "お世話になっております。打ち合わせの件、承知しました。" }),
    snapshot({ appKey: "browser", appName: "ブラウザ", windowTitle: "フォーム", content: "問い合わせ本文の下書きです。", captureReason: "screen_ocr" }),
  ]) {
    const saved = tool("save_work_snapshot", s);
    check(saved.ok, saved.out);
  }

  await page.goto(link);
  await view("main").locator('[data-view="MainWindow"]').waitFor({ timeout: patience });

  // What a user has after a while: a text, an image, files, all copied by
  // other applications, the image and the files saved on a board.
  const historyItem = async (kind, extra = () => true) => until(async () => {
    const listed = await invoke("list_items", {});
    return listed.ok && listed.value.find((x) => x.itemKind === kind && extra(x));
  }, `a ${kind} item`, 8000);
  check((await sim("clipboard", { text: "議事録の共有です。よろしくお願いします。" })).ok, "sim text");
  await historyItem("text");
  check((await sim("clipboard", { pngHex: stripesPng(640, 400, [60, 90, 200]).toString("hex") })).ok, "sim png");
  const image = await historyItem("image");
  const board = await ok("create_collection_board", { name: "仕事" });

  const message = () => library().locator(".library-message");
  await openLibrary();

  await test("a copied file list shows its file names in the files section and the preview", async () => {
    await ok("save_file_history_enabled", { enabled: true });
    const paths = ["議事録.txt", "budget-2027.xlsx"].map((name) => join(filesDir, name));
    for (const path of paths) writeFileSync(path, "x");
    check((await sim("clipboard", { files: paths })).ok, "sim files");
    const files = await historyItem("file");
    await ok("save_history_item_to_collection", { historyItemId: files.id, boardId: board.id, title: "", note: "", tags: [] });
    await invoke("plugin:event|emit", { event: "library:changed", payload: { reason: "collection-item-created" } });
    await section("ファイル");
    const card = library().locator(".library-list-card").first();
    await until(async () => (await card.locator(".library-list-card-preview").textContent()) === "議事録.txt, budget-2027.xlsx", "the names on the card");
    await card.click();
    await until(async () => (await library().locator(".library-preview-text").textContent()) === "議事録.txt, budget-2027.xlsx", "the names in the preview");
    check((await library().locator(".library-preview-meta").textContent()).includes("仕事"), "the board named in the preview");
    await shot("library-files.png");
  });

  await test("a text kept on a board counts in 保存済み and shows its board", async () => {
    const text = await historyItem("text");
    await ok("save_history_item_to_collection", { historyItemId: text.id, boardId: board.id, title: "議事録", note: "", tags: ["会議"] });
    await invoke("plugin:event|emit", { event: "library:changed", payload: { reason: "collection-item-created" } });
    await section("保存済み");
    // The file list saved above is kept on the board too.
    await until(async () => (await library().locator(".library-sidebar button.is-active small").textContent()) === "2", "保存済み 2");
    await until(async () => (await library().locator(".library-list-card-meta").first().textContent()).includes("仕事"), "the board in the card");
    await shot("library-saved.png");
  });

  await test("a copy's message stays through the reload that follows it", async () => {
    await library().locator(".library-preview-actions button", { hasText: "コピー" }).click();
    await until(async () => (await message().textContent().catch(() => null)) === "コピーしました", "the copy message");
    // The reload after the copy has long finished when the list shows the new use count.
    await until(async () => (await library().locator(".library-list-card-meta").first().textContent()).includes("1回使用"), "the reloaded use count");
    check((await message().textContent()) === "コピーしました", "the message kept");
  });

  await test("the header, the sidebar and every section read as the library means them", async () => {
    check((await library().locator(".library-window-header p").textContent()) === "保存済みアイテム、スニペット、画像検索情報を管理します。", "description");
    const labels = await library().locator(".library-sidebar button span").allTextContents();
    check(JSON.stringify(labels) === JSON.stringify(["すべて", "スニペット", "保存済み", "画像", "ファイル", "候補", "最近使った"]), JSON.stringify(labels));
    for (const [label, file] of [["すべて", "library-all.png"], ["スニペット", "library-snippets.png"], ["候補", "library-suggestions.png"], ["最近使った", "library-recent.png"]]) {
      await section(label);
      await shot(file);
    }
  });

  await test("an image in the history and on a board is one row, listed as saved", async () => {
    await ok("save_history_item_to_collection", { historyItemId: image.id, boardId: board.id, title: "図", note: "", tags: [] });
    await invoke("plugin:event|emit", { event: "library:changed", payload: { reason: "collection-item-created" } });
    await section("画像");
    await until(async () => (await library().locator(".library-image-card").count()) === 1, "one image card");
    check((await library().locator(".library-sidebar button.is-active small").textContent()) === "1", "画像 1");
    // The count is one before and after the save: wait for the reload the save's event brings.
    await until(async () => (await library().locator(".library-image-card .library-list-card-meta").textContent()).startsWith("保存済み"), "shown as saved");
    const labels = await library().locator(".library-image-controls label > span").allTextContents();
    check(JSON.stringify(labels) === JSON.stringify(["保存状態", "期間", "詳細", "アプリ"]), JSON.stringify(labels));
  });

  await test("search information saved, then deleted: the form empties and each message shows", async () => {
    const form = library().locator(".library-image-metadata-form");
    await form.locator("label", { hasText: /^検索タイトル$/ }).locator("input").fill("予算会議のスライド");
    await form.locator("label", { hasText: /^タグ$/ }).locator("input").fill("予算, 会議");
    await form.locator('button[type="submit"]').click();
    await until(async () => (await message().textContent().catch(() => null)) === "画像の検索情報を保存しました", "the saved message");
    await until(async () => (await library().locator(".library-detail-pane h2").first().textContent()) === "予算会議のスライド", "the new title");
    await shot("library-image-saved-info.png");
    await form.locator("button", { hasText: "検索情報を削除" }).click();
    await until(async () => (await message().textContent().catch(() => null)) === "画像の検索情報を削除しました", "the deleted message");
    check(dialogs.at(-1) === "この画像の検索情報とOCR結果を削除しますか？", `confirmation ${dialogs.at(-1)}`);
    const fields = async () => [
      await form.locator("label", { hasText: /^検索タイトル$/ }).locator("input").inputValue(),
      await form.locator("label", { hasText: /^タグ$/ }).locator("input").inputValue(),
    ];
    await until(async () => JSON.stringify(await fields()) === JSON.stringify(["", ""]), "the emptied form");
    // Once the reload has replaced the record the title is the board's own again.
    await until(async () => (await library().locator(".library-detail-pane h2").first().textContent()) === "図", "the board title back");
    check(JSON.stringify(await fields()) === JSON.stringify(["", ""]), `fields after the reload ${JSON.stringify(await fields())}`);
    check((await message().textContent()) === "画像の検索情報を削除しました", "the message kept through the reload");
    const stored = await ok("list_library_images", { request: { limit: 5 } });
    check(stored[0].manualTitle === null && stored[0].manualTags.length === 0, JSON.stringify(stored[0]));
    await form.locator("label", { hasText: /^タグ$/ }).scrollIntoViewIfNeeded();
    await shot("library-image-deleted-info.png");
  });

  await test("an image saved on Work with a memo: 保存済み counts it, its preview shows the memo and the search finds it", async () => {
    const work = await ok("create_collection_board", { name: "Work" });
    const memo = "第3四半期の売上グラフ、会議で使う";
    await ok("save_history_item_to_collection", { historyItemId: image.id, boardId: work.id, title: "", note: memo, tags: [] });
    await invoke("plugin:event|emit", { event: "library:changed", payload: { reason: "collection-item-created" } });
    const saved = (await ok("list_collection_items", { boardId: null, query: "" })).length;
    await section("保存済み");
    await until(async () => (await library().locator(".library-sidebar button.is-active small").textContent()) === String(saved), `保存済み ${saved}`);
    await until(async () => (await library().locator(".library-list-card", { hasText: "Work" }).count()) === 1, "the image on Work listed");
    await section("すべて");
    await library().locator('input[aria-label="ライブラリ検索"]').fill("売上グラフ");
    await until(async () => (await library().locator(".library-list-card").count()) === 1, "one card for the memo");
    await library().locator(".library-list-card").first().click();
    const meta = library().locator(".library-preview-meta");
    await until(async () => (await meta.textContent()).includes(`メモ${memo}`), "the memo in the preview");
    check((await meta.textContent()).includes("保存先Work"), await meta.textContent());
    await shot("library-image-memo.png");
    await library().locator('input[aria-label="ライブラリ検索"]').fill("");
  });

  await test("a snippet written in the library is listed where it belongs once saved", async () => {
    for (const [trigger, title, home] of [[";mtg", "会議の案内", "スニペット"], ["", "署名", "保存済み"]]) {
      await section("保存済み");
      await library().locator(".library-window-actions button", { hasText: "+ スニペット" }).click();
      const form = library().locator(".library-edit-form");
      await form.locator("label", { hasText: /^名前/ }).locator("input").fill(title);
      await form.locator("label", { hasText: /^trigger/ }).locator("input").fill(trigger);
      await form.locator("label", { hasText: /^本文/ }).locator("textarea").fill(`${title}の本文です。`);
      await form.locator('button[type="submit"]').click();
      await until(async () => (await message().textContent().catch(() => null)) === "保存しました", "the saved message");
      await until(async () => (await library().locator(".library-sidebar .is-active span").first().textContent()) === home, `section ${home}`);
      check((await library().locator(".library-list-pane").textContent()).includes("該当するアイテムはありません") === false, "the list says it is empty");
      const selected = library().locator(".library-list-card.is-selected .library-list-card-title");
      check((await selected.textContent()) === title, `selected ${await selected.textContent()}`);
      check((await library().locator(".library-entry-preview h2").textContent()) === title, "the preview of the new snippet");
      await shot(`library-new-snippet-${trigger ? "trigger" : "plain"}.png`);
    }
  });

  await test("the input rescue view in both themes, every tab", async () => {
    if (!(await record("main"))?.visible) check((await sim("tray", { item: "open_marlovent" })).ok, "reopen main");
    await invoke("plugin:window|set_size", { label: "main", value: { type: "Logical", width: 760, height: 720 } });
    await invoke("plugin:event|emit", { event: "clipboard-history-changed", payload: null });
    const rescue = view("main").locator(".window-rescue-button");
    await rescue.waitFor({ timeout: patience });
    await rescue.click();
    await view("main").locator(".work-rescue-group").first().waitFor({ timeout: patience });
    const mainFrame = await frame("main");
    for (const theme of ["standard", "light", "dark"]) {
      await mainFrame.evaluate((t) => { if (t === "standard") delete document.documentElement.dataset.marloTheme; else document.documentElement.dataset.marloTheme = t; }, theme);
      for (const [tab, name] of [["最近", "recent"], ["失われた可能性", "lost"], ["アプリ別", "apps"], ["検索", "search"]]) {
        await view("main").locator(".work-rescue-tab", { hasText: tab }).click();
        if (tab === "検索") await view("main").locator(".work-rescue-search input").fill("予算");
        await view("main").locator(".work-rescue-group").first().waitFor({ timeout: patience });
        await view("main").locator(".work-rescue-group").first().click();
        await view("main").locator(".work-rescue-preview pre").waitFor({ timeout: patience });
        await new Promise((r) => setTimeout(r, 300));
        await page.locator('iframe[data-label="main"]').screenshot({ path: join(outputDir, `input-rescue-${theme}-${name}.png`) });
      }
    }
    const tab = await view("main").locator(".work-rescue-tab").first().evaluate((e) => getComputedStyle(e).minHeight);
    check(tab === "30px", `tab height ${tab}`);
  });
} catch (error) {
  fail("library suite", error);
} finally {
  await context?.close().catch(() => undefined);
  child.kill("SIGTERM");
  rmSync(userData, { recursive: true, force: true });
  rmSync(dataHome, { recursive: true, force: true });
  rmSync(filesDir, { recursive: true, force: true });
}
finish();
