// The library window by its label: reused when it exists, else created.
import { createWindow, findWindow } from "../app/window";

export const LIBRARY_LABEL = "marlovent-library";

export async function openLibraryWindow(): Promise<void> {
  const existing = await findWindow(LIBRARY_LABEL);
  if (existing) {
    await existing.show();
    await existing.unminimize().catch(() => undefined);
    await existing.setFocus();
    return;
  }
  await createWindow(LIBRARY_LABEL, {
    url: "index.html?preview=library",
    title: "Marlovent ライブラリ",
    width: 1100,
    height: 720,
    minWidth: 900,
    minHeight: 600,
    center: true,
    focus: true,
  });
}
