// Copies made while the disk under the data folder is full. The program runs
// with its data on a tmpfs of a few megabytes, mounted in a user and mount
// namespace of its own (no root needed); this script fills that disk through
// the program's /proc/<pid>/root. The page's status line and the tray's
// tooltip say once that copies are not saved (a page loaded meanwhile is told
// too), and both clear when the newest copy is stored after room returns. Exits 77 (skipped) where the system
// allows no such namespace.
//   node disk_full.mjs PATH/TO/marlovent
import { spawnSync } from "node:child_process";
import { closeSync, mkdirSync, mkdtempSync, openSync, rmSync, unlinkSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { check, fail, finish, launchJapaneseBrowser, mainWindowOf, programArgument, startProgram, test, until, patience } from "./harness.mjs";

const program = programArgument("disk_full.mjs");
const outputDir = process.env.MARLOVENT_E2E_OUTPUT ?? mkdtempSync(join(tmpdir(), "marlovent-e2e-output-"));
mkdirSync(outputDir, { recursive: true });

const namespace = ["unshare", "--user", "--map-root-user", "--mount"];
const probe = spawnSync(namespace[0], [...namespace.slice(1), "sh", "-c", "mount -t tmpfs -o size=1m tmpfs /mnt"], { encoding: "utf8" });
if (probe.status !== 0) {
  console.log(`skipped: no tmpfs in a user namespace of our own: ${probe.error ?? probe.stderr}`);
  process.exit(77);
}

// Writes until the disk refuses; what was left is in the file.
function fill(path) {
  const fd = openSync(path, "w");
  const chunk = Buffer.alloc(64 * 1024, 120);
  try {
    for (;;) writeSync(fd, chunk);
  } catch (error) {
    if (error.code !== "ENOSPC") throw error;
  } finally {
    closeSync(fd);
  }
}

const dataHome = mkdtempSync(join(tmpdir(), "marlovent-e2e-disk-full-"));
const userData = mkdtempSync(join(tmpdir(), "marlovent-e2e-disk-full-chromium-"));
// A Japanese desktop, as the browser's: the tray's tooltip follows it.
const { child, url } = startProgram(program, dataHome, {
  wrapper: [...namespace, "sh", "-c", 'mount -t tmpfs -o size=8m tmpfs "$1" && LANGUAGE=ja exec "$2"', "sh", dataHome],
});
const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
const folder = join(dataHome, "com.marlovent.app");
// The data folder as this process reaches it inside the program's namespace.
const inside = (name) => join(`/proc/${child.pid}/root`, folder, name);
let context;
try {
  const link = await url;
  const origin = new URL(link).origin;
  ({ context } = await launchJapaneseBrowser(userData, { viewport: { width: 1100, height: 760 } }));
  const page = context.pages()[0];
  await page.goto(link);
  const { main, invoke } = mainWindowOf(page);
  await main().locator('[data-view="MainWindow"]').waitFor({ timeout: patience });
  const sim = async (data) => (await context.request.post(`${origin}/sim/clipboard`, { headers: { Origin: origin }, data })).ok();
  const status = main().locator(".history-action-status-text");
  const tooltip = () => page.locator("#marlovent-tray").getAttribute("title");
  const listed = async () => {
    const answer = await invoke("list_items", {});
    return answer.ok ? answer.value.map((i) => i.content) : [];
  };

  await test("copies on a full disk are told once, on the page and in the tray", async () => {
    check(await sim({ text: "before the disk filled" }), "sim clipboard");
    await until(async () => (await listed()).includes("before the disk filled"), "the first copy stored");
    fill(inside("filler"));
    // Longer than any page the database has written already, so that each
    // needs room the disk no longer has.
    for (const mark of ["A", "B", "C"]) {
      check(await sim({ text: `${mark} ${mark.repeat(30_000)}` }), "sim clipboard");
      await new Promise((r) => setTimeout(r, 300));
    }
    await status.waitFor({ timeout: patience });
    const text = await status.textContent();
    check(text.includes("ディスクの空きがないため") && text.includes(folder), `status ${text}`);
    check((await main().locator(".history-action-status").count()) === 1, "one status line");
    await until(async () => (await tooltip())?.includes("ディスクの空きがないため"), "the tray's tooltip");
    check((await tooltip()).includes(folder), `tooltip ${await tooltip()}`);
    await page.screenshot({ path: join(outputDir, "disk-full-status.png") });
  });

  await test("a page loaded while the disk stays full is told at once", async () => {
    await page.reload();
    await main().locator('[data-view="MainWindow"]').waitFor({ timeout: patience });
    // No copy is made after the reload: the status comes from what the
    // back end already knows.
    await status.waitFor({ timeout: patience });
    const text = await status.textContent();
    check(text.includes("ディスクの空きがないため") && text.includes(folder), `status after the reload ${text}`);
    check((await main().locator(".history-action-status").count()) === 1, "one status line after the reload");
    await page.screenshot({ path: join(outputDir, "disk-full-reloaded.png") });
  });

  await test("once room returns the newest copy is stored and both notices clear", async () => {
    unlinkSync(inside("filler"));
    await until(async () => (await listed()).some((c) => c.startsWith("C ")), "the newest copy stored");
    // An older copy still in its one more try may be stored too; the newest
    // is the one kept until there is room, and it is on top.
    const stored = await listed();
    check(stored[0].startsWith("C "), `the newest on top: ${stored.map((c) => c.slice(0, 12))}`);
    await until(async () => (await status.count()) === 0, "the status line cleared");
    await until(async () => (await tooltip()) === "Marlovent", "the tray's tooltip back to its name");
    await page.screenshot({ path: join(outputDir, "disk-full-cleared.png") });
  });
} catch (error) {
  fail("disk full suite", error);
} finally {
  await context?.close();
  child.kill("SIGTERM");
  await Promise.race([exited, new Promise((r) => setTimeout(r, 10_000))]);
  rmSync(dataHome, { recursive: true, force: true });
  rmSync(userData, { recursive: true, force: true });
}
finish();
