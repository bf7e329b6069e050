// A single-choice menu under a button, for the preset history limits.
import { type RefObject, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useDismissal, usePresence, useRepositioning } from "../app/usePresence";

export interface RetentionOption {
  value: string;
  label: string;
}

export interface RetentionPresetPopoverProps {
  anchorRef: RefObject<HTMLElement | null>;
  isOpen: boolean;
  options: readonly RetentionOption[];
  selectedLimit: string;
  onClose(): void;
  onSelect(value: string): void;
}

const MARGIN = 8;
const GAP = 6;
const WIDTH = 196;
const HEIGHT = 210;

export interface MenuPosition {
  left: number;
  top: number;
  placement: "bottom" | "top";
}

export function placeRetentionMenu(
  anchor: { left: number; top: number; bottom: number },
  viewport: { width: number; height: number },
  measured: { width: number; height: number } | null,
): MenuPosition {
  const width = measured?.width ?? Math.min(WIDTH, viewport.width - 2 * MARGIN);
  const height = measured?.height ?? HEIGHT;
  let left = anchor.left;
  if (left + width > viewport.width - MARGIN) left = viewport.width - MARGIN - width;
  left = Math.max(MARGIN, left);
  const top = anchor.bottom + GAP;
  if (top + height <= viewport.height - MARGIN) return { left, top, placement: "bottom" };
  const above = anchor.top - GAP - height;
  if (above >= MARGIN) return { left, top: above, placement: "top" };
  return { left, top: Math.max(MARGIN, viewport.height - MARGIN - height), placement: "bottom" };
}

export function RetentionPresetPopover({ anchorRef, isOpen, options, selectedLimit, onClose, onSelect }: RetentionPresetPopoverProps) {
  const { mounted, state } = usePresence(isOpen);
  const ref = useRef<HTMLDivElement | null>(null);
  const [position, setPosition] = useState<MenuPosition>({ left: 8, top: 8, placement: "bottom" });
  const place = () => {
    const anchor = anchorRef.current;
    if (!anchor) return;
    const el = ref.current;
    const next = placeRetentionMenu(anchor.getBoundingClientRect(), { width: window.innerWidth, height: window.innerHeight }, el ? { width: el.offsetWidth, height: el.offsetHeight } : null);
    setPosition((old) => (old.left === next.left && old.top === next.top && old.placement === next.placement ? old : next));
  };
  useLayoutEffect(() => {
    if (mounted) place();
  });
  useRepositioning(mounted, place);
  useDismissal(isOpen, ref, anchorRef, onClose);
  if (!mounted) return null;
  return createPortal(
    <div
      ref={ref}
      className="preset-popover retention-popover"
      data-state={state}
      data-placement={position.placement}
      role="menu"
      aria-label="履歴の保存件数"
      data-no-drag=""
      style={{ left: position.left, top: position.top }}
    >
      <div className="preset-popover-title">保存件数</div>
      {options.map((o) => {
        const selected = o.value === selectedLimit;
        return (
          <button
            key={o.value}
            type="button"
            className={`preset-popover-option retention-popover-option${selected ? " is-selected" : ""}`}
            role="menuitemradio"
            aria-checked={selected}
            data-no-drag=""
            onClick={() => onSelect(o.value)}
          >
            <span className="retention-popover-label">{o.label}</span>
          </button>
        );
      })}
    </div>,
    document.body,
  );
}
