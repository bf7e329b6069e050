import { browserSharedStream, joinSharedStream } from "../app/sharedStream";
import type { HostGlobals } from "../app/transport";
import {
  type DesktopState,
  type DialogState,
  FrameRouter,
  type TrayState,
  type WindowState,
  desktopNote,
  frameBox,
  frameUrl,
  passesClicks,
  revealsMainWindow,
  stackOrder,
  takeStreamData,
} from "./desktop";

const TITLE_BAR = 28;
const router = new FrameRouter();
(window as unknown as HostGlobals).__marloventDesktop = { register: (wid, deliver) => router.register(wid, deliver) };

const desktop = document.getElementById("desktop") as HTMLElement;
desktop.style.cssText = "position:fixed;inset:0;overflow:hidden;background:#3a3f44;font:13px system-ui,sans-serif";
const frames = new Map<string, { shell: HTMLElement; frame: HTMLIFrameElement; title: HTMLElement }>();
let dialogShown: number | null = null;
let previousWindows: WindowState[] | null = null;
let revealWanted = false;

function post(url: string, body: unknown): Promise<Response> {
  return fetch(url, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
    credentials: "same-origin",
  });
}

function reportScreen(): void {
  void post("/desktop/screen", { width: window.innerWidth, height: window.innerHeight, scale: window.devicePixelRatio || 1 });
}

function makeFrame(wid: string, url: string) {
  const shell = document.createElement("section");
  shell.dataset.wid = wid;
  shell.style.cssText = "position:absolute;display:flex;flex-direction:column;box-shadow:0 4px 18px rgba(0,0,0,.35)";
  const title = document.createElement("header");
  title.style.cssText = `height:${TITLE_BAR}px;display:flex;align-items:center;justify-content:space-between;padding:0 8px;background:#e8e5de;color:#222;user-select:none`;
  const name = document.createElement("span");
  const close = document.createElement("button");
  close.type = "button";
  close.textContent = "×";
  close.setAttribute("aria-label", "close");
  close.addEventListener("click", () => void post("/desktop/close", { wid }));
  title.append(name, close);
  const frame = document.createElement("iframe");
  frame.src = url;
  frame.style.cssText = "border:0;flex:1;background:transparent";
  frame.dataset.wid = wid;
  shell.append(title, frame);
  desktop.append(shell);
  return { shell, frame, title };
}

function render(state: DesktopState): void {
  const seen = new Set<string>();
  for (const w of state.windows) {
    seen.add(w.wid);
    let entry = frames.get(w.wid);
    if (!entry) {
      entry = makeFrame(w.wid, frameUrl(w));
      frames.set(w.wid, entry);
      entry.frame.dataset.label = w.label;
    }
    const box = frameBox(w, state.screen);
    const bar = w.decorations ? TITLE_BAR : 0;
    entry.title.style.display = w.decorations ? "flex" : "none";
    (entry.title.firstChild as HTMLElement).textContent = w.title;
    Object.assign(entry.shell.style, {
      left: `${box.left}px`,
      top: `${box.top - bar}px`,
      width: `${box.width}px`,
      height: `${box.height + bar}px`,
      zIndex: String(stackOrder(w)),
      // Hidden windows keep running: their pages listen and answer.
      visibility: w.visible && !w.minimized ? "visible" : "hidden",
      pointerEvents: passesClicks(w) ? "none" : "auto",
      boxShadow: w.transparent ? "none" : "0 4px 18px rgba(0,0,0,.35)",
    });
    // The colour a desktop window shows before its page paints.
    entry.frame.style.background = w.transparent ? "transparent" : "#f6f4ef";
    entry.shell.dataset.label = w.label;
    entry.shell.dataset.visible = String(w.visible);
    entry.shell.dataset.focused = String(w.focused);
  }
  for (const [wid, entry] of frames) {
    if (seen.has(wid)) continue;
    entry.shell.remove();
    frames.delete(wid);
    router.forget(wid);
  }
  showDialog(state.dialog);
  renderTray(state.tray);
  if (revealsMainWindow(previousWindows, state.windows)) revealWanted = true;
  if (state.windows.some((w) => w.visible && !w.minimized)) revealWanted = false;
  previousWindows = state.windows;
  if (revealWanted && state.tray) {
    revealWanted = false;
    void post("/desktop/tray", {});
  }
}

// The tray icon in the corner of the virtual screen, as the desktop's
// notification area shows it: a left click brings the main window, a right
// click opens its menu.
function renderTray(tray: TrayState | null): void {
  let icon = document.getElementById("marlovent-tray") as HTMLButtonElement | null;
  if (!tray) {
    icon?.remove();
    closeTrayMenu();
    return;
  }
  if (!icon) {
    icon = document.createElement("button");
    icon.id = "marlovent-tray";
    icon.type = "button";
    icon.textContent = "M";
    icon.style.cssText =
      "position:fixed;right:10px;bottom:10px;z-index:9999998;width:32px;height:32px;border-radius:50%;border:0;background:#2f6f5e;color:#fff;font:600 15px system-ui,sans-serif;cursor:pointer;box-shadow:0 2px 8px rgba(0,0,0,.4)";
    icon.addEventListener("click", () => {
      closeTrayMenu();
      void post("/desktop/tray", {});
    });
    icon.addEventListener("contextmenu", (event) => {
      event.preventDefault();
      openTrayMenu();
    });
    document.body.append(icon);
  }
  icon.title = tray.tooltip;
  icon.setAttribute("aria-label", tray.tooltip);
  trayItems = tray.items;
}

let trayItems: TrayState["items"] = [];

function closeTrayMenu(): void {
  document.getElementById("marlovent-tray-menu")?.remove();
}

function openTrayMenu(): void {
  closeTrayMenu();
  const menu = document.createElement("ul");
  menu.id = "marlovent-tray-menu";
  menu.setAttribute("role", "menu");
  menu.style.cssText =
    "position:fixed;right:10px;bottom:48px;z-index:9999999;margin:0;padding:4px 0;list-style:none;background:#fff;color:#222;border-radius:6px;box-shadow:0 6px 24px rgba(0,0,0,.4);min-width:180px";
  for (const item of trayItems) {
    const entry = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    button.setAttribute("role", "menuitem");
    button.dataset.item = item.id;
    button.textContent = item.label;
    button.disabled = !item.enabled;
    button.style.cssText = "display:block;width:100%;padding:6px 14px;border:0;background:none;text-align:left;font:13px system-ui,sans-serif;cursor:pointer";
    button.addEventListener("click", () => {
      closeTrayMenu();
      void post("/desktop/tray", { item: item.id });
    });
    entry.append(button);
    menu.append(entry);
  }
  document.body.append(menu);
}

document.addEventListener("pointerdown", (event) => {
  const menu = document.getElementById("marlovent-tray-menu");
  if (menu && !(event.target instanceof Node && menu.contains(event.target))) closeTrayMenu();
});

// What this page is: on the simulated desktop no other application can copy,
// so a person copies from here; on this display's desktop the copies are
// real, and pasting into another window is the desktop application's.
async function showDesktopNote(): Promise<void> {
  const probe = await fetch("/sim/state", { credentials: "same-origin" }).catch(() => null);
  const simulated = probe?.ok === true;
  const note = document.createElement("form");
  note.id = simulated ? "marlovent-sim-note" : "marlovent-desktop-note";
  note.style.cssText =
    "position:fixed;left:10px;bottom:10px;z-index:9999997;display:flex;gap:6px;align-items:center;padding:6px 10px;background:rgba(255,255,255,.92);color:#222;border-radius:6px;max-width:calc(100% - 80px);font:12px system-ui,sans-serif";
  const text = document.createElement("span");
  text.textContent = desktopNote(simulated);
  note.append(text);
  if (simulated) {
    const input = document.createElement("input");
    input.name = "text";
    input.placeholder = "text to copy";
    const copy = document.createElement("button");
    copy.type = "submit";
    copy.textContent = "Copy";
    note.append(input, copy);
    note.addEventListener("submit", (event) => {
      event.preventDefault();
      if (!input.value) return;
      void post("/sim/clipboard", { text: input.value }).then(() => (input.value = ""));
    });
  }
  document.body.append(note);
}
void showDesktopNote();

function showDialog(dialog: DialogState | null): void {
  const existing = document.getElementById("marlovent-dialog");
  if (!dialog) {
    existing?.remove();
    dialogShown = null;
    return;
  }
  if (dialogShown === dialog.id) return;
  existing?.remove();
  dialogShown = dialog.id;
  const form = document.createElement("form");
  form.id = "marlovent-dialog";
  form.dataset.kind = dialog.kind;
  form.style.cssText = "position:fixed;left:50%;top:30%;transform:translateX(-50%);z-index:9999999;background:#fff;padding:16px;border-radius:8px;box-shadow:0 8px 30px rgba(0,0,0,.4);display:flex;gap:8px;flex-direction:column;min-width:420px";
  const caption = document.createElement("label");
  const filters = dialog.filters.map((f) => `${f.name} (${f.extensions.map((e) => `*.${e}`).join(", ")})`).join("; ");
  caption.textContent = `${dialog.title ?? (dialog.kind === "save" ? "保存先" : "開くファイル")}${filters ? ` — ${filters}` : ""}`;
  const input = document.createElement("input");
  input.name = "path";
  input.value = dialog.defaultPath ?? "";
  caption.append(input);
  const ok = document.createElement("button");
  ok.type = "submit";
  ok.textContent = "OK";
  const cancel = document.createElement("button");
  cancel.type = "button";
  cancel.textContent = "キャンセル";
  cancel.addEventListener("click", () => void post("/desktop/dialog", { id: dialog.id, path: null }));
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    void post("/desktop/dialog", { id: dialog.id, path: input.value.trim() || null });
  });
  form.append(caption, ok, cancel);
  document.body.append(form);
  input.focus();
}

// A click into a frame moves the focus to its window.
window.addEventListener("blur", () => {
  setTimeout(() => {
    const active = document.activeElement;
    if (active instanceof HTMLIFrameElement && active.dataset.wid) void post("/desktop/focus", { wid: active.dataset.wid });
  }, 0);
});
window.addEventListener("resize", reportScreen);
reportScreen();

joinSharedStream((data) => takeStreamData(data, render, router), browserSharedStream());
