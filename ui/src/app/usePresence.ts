// A popover stays mounted for its closing animation: `open` at once when it
// opens, `closing` for `closeMs` after it closes, then gone. Opening again
// inside that time cancels the removal.
import { useEffect, useRef, useState } from "react";

export type PresenceState = "open" | "closing";

export function usePresence(isOpen: boolean, closeMs = 130): { mounted: boolean; state: PresenceState } {
  const [mounted, setMounted] = useState(isOpen);
  const timer = useRef<number | null>(null);
  useEffect(() => {
    if (timer.current !== null) {
      window.clearTimeout(timer.current);
      timer.current = null;
    }
    if (isOpen) setMounted(true);
    else timer.current = window.setTimeout(() => {
      timer.current = null;
      setMounted(false);
    }, closeMs);
    return () => {
      if (timer.current !== null) window.clearTimeout(timer.current);
      timer.current = null;
    };
  }, [isOpen, closeMs]);
  return { mounted: mounted || isOpen, state: isOpen ? "open" : "closing" };
}

// While a popover is open: a press outside it and its anchor, and Escape
// (which also puts the focus back on the anchor), close it.
export function useDismissal(
  isOpen: boolean,
  popover: { current: HTMLElement | null },
  anchor: { current: HTMLElement | null },
  onClose: () => void,
): void {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    if (!isOpen) return;
    const onPointerDown = (e: PointerEvent) => {
      const target = e.target as Node | null;
      if (target && (popover.current?.contains(target) || anchor.current?.contains(target))) return;
      close.current();
    };
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      close.current();
      anchor.current?.focus();
    };
    window.addEventListener("pointerdown", onPointerDown, true);
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      window.removeEventListener("pointerdown", onPointerDown, true);
      window.removeEventListener("keydown", onKeyDown, true);
    };
  }, [isOpen, popover, anchor]);
}

// Calls `place` before the first paint, on resize and on any scroll while
// mounted.
export function useRepositioning(mounted: boolean, place: () => void): void {
  const latest = useRef(place);
  latest.current = place;
  useEffect(() => {
    if (!mounted) return;
    const run = () => latest.current();
    window.addEventListener("resize", run);
    window.addEventListener("scroll", run, true);
    return () => {
      window.removeEventListener("resize", run);
      window.removeEventListener("scroll", run, true);
    };
  }, [mounted]);
}
