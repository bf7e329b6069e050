// A press on an action-menu entry, remembered for 700 ms so that the same
// press reported again by the back end as a surface click is ignored.
export const MENU_PRESS_MS = 700;
export const MENU_PRESS_SLOP_PX = 32;

let deadline = 0;
let point: { x: number; y: number } | null = null;
let clock: () => number = () => (typeof performance !== "undefined" ? performance.now() : Date.now());

export function setMenuPressClock(now: () => number): void {
  clock = now;
  deadline = 0;
  point = null;
}

export function recordMenuPress(x: number, y: number): void {
  deadline = clock() + MENU_PRESS_MS;
  point = { x, y };
}

export function isRecentMenuPress(x: number, y: number): boolean {
  if (clock() > deadline) {
    point = null;
    return false;
  }
  if (!point) return true;
  return Math.abs(x - point.x) <= MENU_PRESS_SLOP_PX && Math.abs(y - point.y) <= MENU_PRESS_SLOP_PX;
}
