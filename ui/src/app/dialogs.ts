// Native file dialogs behind the page's dialog guard: while one is open, and
// for 3000 ms after the last one closed, the windows stay put.
import { client } from "./ipc";
import { setNativeFileDialogActive } from "./commands.generated";

export const DIALOG_GRACE_MS = 3000;
export const BACKUP_FILTER = { name: "Marlovent backup", extensions: ["marloventbackup"] };
export const EXPORT_FILTER = { name: "ZIP archive", extensions: ["zip"] };

const guard = { open: 0, quietUntil: 0 };
let now: () => number = () => Date.now();

// For tests: a clock of their own, and a fresh guard.
export function setDialogClock(clock: () => number): void {
  now = clock;
  guard.open = 0;
  guard.quietUntil = 0;
}

export function isNativeDialogBusy(): boolean {
  return guard.open > 0 || now() < guard.quietUntil;
}

async function guarded<T>(show: () => Promise<T>): Promise<T> {
  guard.open += 1;
  guard.quietUntil = 0;
  let flagged = false;
  try {
    await setNativeFileDialogActive(true);
    flagged = true;
    return await show();
  } finally {
    guard.open = Math.max(0, guard.open - 1);
    guard.quietUntil = now() + DIALOG_GRACE_MS;
    if (flagged) await setNativeFileDialogActive(false).catch(() => undefined);
  }
}

function two(n: number): string {
  return String(n).padStart(2, "0");
}

function stamp(date: Date): string {
  return (
    `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}_` +
    `${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`
  );
}

export function defaultBackupFileName(date: Date): string {
  return `Marlovent_Backup_${stamp(date)}.marloventbackup`;
}

export function defaultExportFileName(date: Date): string {
  return `Marlovent_Export_${stamp(date)}.zip`;
}

function pathOrNull(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

export function chooseBackupSavePath(): Promise<string | null> {
  return guarded(async () =>
    pathOrNull(
      await client().invoke("plugin:dialog|save", {
        defaultPath: defaultBackupFileName(new Date(now())),
        filters: [BACKUP_FILTER],
      }),
    ),
  );
}

export function chooseBackupOpenPath(): Promise<string | null> {
  return guarded(async () =>
    pathOrNull(
      await client().invoke("plugin:dialog|open", { multiple: false, directory: false, filters: [BACKUP_FILTER] }),
    ),
  );
}

export function chooseExportSavePath(): Promise<string | null> {
  return guarded(async () =>
    pathOrNull(
      await client().invoke("plugin:dialog|save", {
        defaultPath: defaultExportFileName(new Date(now())),
        filters: [EXPORT_FILTER],
      }),
    ),
  );
}
