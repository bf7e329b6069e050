// A start while the data folder's disk is already full. A first run stores
// three copies, a backup of them, and deletes the newest, on the ordinary
// disk; the second run gets a copy
// of that data folder on a tmpfs of a few megabytes (in a user and mount
// namespace of its own, no root needed) that a file has filled before the
// program starts. It must start, list the history, say on its status line
// that copies are not saved, name the full disk when an import or a save
// fails, and store the newest copy once there is room again. Exits 77
// (skipped) where the system allows no such namespace.
//   node disk_full_start.mjs PATH/TO/marlovent
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, unlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { check, fail, finish, launchJapaneseBrowser, mainWindowOf, programArgument, startProgram, test, until } from "./harness.mjs";

const program = programArgument("disk_full_start.mjs");
const outputDir = process.env.MARLOVENT_E2E_OUTPUT ?? mkdtempSync(join(tmpdir(), "marlovent-e2e-output-"));
mkdirSync(outputDir, { recursive: true });

const namespace = ["unshare", "--user", "--map-root-user", "--mount"];
const probe = spawnSync(namespace[0], [...namespace.slice(1), "sh", "-c", "mount -t tmpfs -o size=1m tmpfs /mnt"], { encoding: "utf8" });
if (probe.status !== 0) {
  console.log(`skipped: no tmpfs in a user namespace of our own: ${probe.error ?? probe.stderr}`);
  process.exit(77);
}

const work = mkdtempSync(join(tmpdir(), "marlovent-e2e-disk-full-start-"));
const firstHome = join(work, "first");
const fullHome = join(work, "full");
let backupFile;
mkdirSync(fullHome);
let context;
let running;

async function openMain(url) {
  const link = await url;
  const page = context.pages()[0];
  await page.goto(link);
  const { main, invoke } = mainWindowOf(page);
  await main().locator('[data-view="MainWindow"]').waitFor({ timeout: 20_000 });
  const origin = new URL(link).origin;
  const sim = async (data) => (await context.request.post(`${origin}/sim/clipboard`, { headers: { Origin: origin }, data })).ok();
  const listed = async () => {
    const answer = await invoke("list_items", {});
    return answer.ok ? answer.value.map((i) => i.content) : [];
  };
  return { page, main, invoke, sim, listed };
}

async function stop(child) {
  const exited = new Promise((resolve) => child.on("exit", resolve));
  child.kill("SIGTERM");
  await Promise.race([exited, new Promise((r) => setTimeout(r, 10_000))]);
}

try {
  ({ context } = await launchJapaneseBrowser(join(work, "chromium"), { viewport: { width: 1100, height: 760 } }));

  await test("a first run stores copies and a backup", async () => {
    const first = startProgram(program, firstHome);
    running = first.child;
    const { invoke, sim, listed } = await openMain(first.url);
    for (const text of ["stored before the disk filled", "also stored before", "only in the backup"]) {
      check(await sim({ text }), "sim clipboard");
      await until(async () => (await listed()).includes(text), `${text} stored`);
    }
    const exported = await invoke("export_history_backup", { scope: "all", filePath: join(work, "history") });
    check(exported.ok, `export ${JSON.stringify(exported)}`);
    backupFile = exported.value.filePath;
    // The import on the full disk has an item to write.
    const newest = (await invoke("list_items", {})).value[0];
    check(newest.content === "only in the backup", `newest ${newest.content}`);
    check((await invoke("delete_clipboard_item", { id: newest.id })).ok, "delete");
    await stop(first.child);
    running = undefined;
  });

  // The data folder copied onto the small disk, which a file then fills,
  // all before the program starts on it.
  const prepare =
    'mount -t tmpfs -o size=4m tmpfs "$2" && cp -a "$1/." "$2/" && { dd if=/dev/zero of="$2/filler" bs=64k 2>/dev/null || true; } && XDG_DATA_HOME="$2" exec "$3"';
  const second = startProgram(program, fullHome, { wrapper: [...namespace, "sh", "-c", prepare, "sh", firstHome, fullHome] });
  running = second.child;
  const folder = join(fullHome, "com.marlovent.app");
  const inside = (name) => join(`/proc/${second.child.pid}/root`, fullHome, name);
  let opened;

  await test("the program starts on a full disk and lists its history", async () => {
    opened = await openMain(second.url);
    const stored = await opened.listed();
    check(JSON.stringify(stored) === JSON.stringify(["also stored before", "stored before the disk filled"]), `listed ${JSON.stringify(stored)}`);
    await opened.main().locator(".clipboard-card-content", { hasText: "also stored before" }).waitFor({ timeout: 20_000 });
  });

  await test("its status line says at once that copies are not saved", async () => {
    const status = opened.main().locator(".history-action-status-text");
    await status.waitFor({ timeout: 20_000 });
    const text = await status.textContent();
    check(text.includes("ディスクの空きがないため") && text.includes(folder), `status ${text}`);
    await opened.page.screenshot({ path: join(outputDir, "disk-full-start.png") });
  });

  await test("an import and a save say that the disk is full", async () => {
    const imported = await opened.invoke("import_history_backup", { filePath: backupFile, password: null });
    check(!imported.ok && imported.error === "ディスクの空きがないため、バックアップを読み込めませんでした", `import ${JSON.stringify(imported)}`);
    const request = { appKey: "notepad", appName: "メモ帳", windowTitle: "下書き", fieldHint: "本文", content: "typed while the disk was full", captureReason: "focus_lost", sensitiveScore: 0, isLikelyLost: false };
    const saved = await opened.invoke("save_work_snapshot", { request });
    check(!saved.ok && saved.error === "ディスクの空きがないため、クリップボード履歴を読み書きできませんでした", `save ${JSON.stringify(saved)}`);
  });

  await test("a copy made meanwhile is stored once there is room", async () => {
    check(await opened.sim({ text: "copied while the disk was full" }), "sim clipboard");
    await new Promise((r) => setTimeout(r, 1500));
    check(!(await opened.listed()).includes("copied while the disk was full"), "stored without room");
    unlinkSync(inside("filler"));
    await until(async () => (await opened.listed())[0] === "copied while the disk was full", "the copy stored after room returned", 30_000);
    await until(async () => (await opened.main().locator(".history-action-status-text").count()) === 0, "the status line cleared");
    await opened.page.screenshot({ path: join(outputDir, "disk-full-start-room.png") });
  });
} catch (error) {
  fail("disk full start suite", error);
} finally {
  await context?.close();
  if (running) await stop(running);
  rmSync(work, { recursive: true, force: true });
}
finish();
