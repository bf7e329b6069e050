// The menu of a shortcut control: four recommended combinations and the
// recorder.
import { type RefObject, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useDismissal, usePresence, useRepositioning } from "../app/usePresence";
import { placeShortcutPopover, type ShortcutPopoverPlacement } from "./popoverPlacement";
import { SHORTCUT_PRESETS, type ShortcutRecord } from "./shortcutRecording";

export interface ShortcutChangePopoverProps {
  anchorRef: RefObject<HTMLElement | null>;
  isOpen: boolean;
  selectedAccelerator: string | null;
  onClose(): void;
  onRecord(): void;
  onSelect(record: ShortcutRecord): void;
}

const INITIAL: ShortcutPopoverPlacement = { left: 8, top: 8, width: 306, maxHeight: 344, placement: "bottom", wantsScroll: false };

function boxOf(el: Element) {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
}

export function ShortcutChangePopover({ anchorRef, isOpen, selectedAccelerator, onClose, onRecord, onSelect }: ShortcutChangePopoverProps) {
  const { mounted, state } = usePresence(isOpen);
  const ref = useRef<HTMLDivElement | null>(null);
  const [position, setPosition] = useState(INITIAL);
  const scrolledThisOpening = useRef(false);

  const place = () => {
    const anchor = anchorRef.current;
    if (!anchor) return;
    const view = anchor.closest(".settings-view");
    const el = ref.current;
    const measured = el ? { width: el.offsetWidth, height: el.scrollHeight } : null;
    const next = placeShortcutPopover(boxOf(anchor), { width: window.innerWidth, height: window.innerHeight }, view ? boxOf(view) : null, measured);
    if (next.wantsScroll && !scrolledThisOpening.current) {
      scrolledThisOpening.current = true;
      anchor.scrollIntoView({ block: "center" });
      requestAnimationFrame(place);
    }
    setPosition((old) =>
      old.left === next.left && old.top === next.top && old.width === next.width && old.maxHeight === next.maxHeight && old.placement === next.placement
        ? old
        : next,
    );
  };
  useLayoutEffect(() => {
    if (!isOpen) scrolledThisOpening.current = false;
    if (mounted) place();
  });
  useRepositioning(mounted, place);
  useDismissal(isOpen, ref, anchorRef, onClose);

  if (!mounted) return null;
  return createPortal(
    <div
      ref={ref}
      className="preset-popover shortcut-change-popover"
      role="dialog"
      aria-label="ショートカットを変更"
      data-state={state}
      data-placement={position.placement}
      data-no-drag=""
      style={{ left: position.left, top: position.top, width: position.width, maxHeight: position.maxHeight }}
    >
      <div className="preset-popover-title">ショートカットを変更</div>
      <div className="preset-popover-section-title">おすすめ</div>
      {SHORTCUT_PRESETS.map((preset) => {
        const selected = preset.accelerator === selectedAccelerator;
        return (
          <button
            key={preset.accelerator}
            type="button"
            className={`preset-popover-option${selected ? " is-selected" : ""}`}
            aria-current={selected ? "true" : undefined}
            data-no-drag=""
            onClick={() => onSelect(preset)}
          >
            <span className="preset-popover-option-row">
              <span className="preset-popover-label">{preset.display}</span>
              <span className={`preset-popover-badge${selected ? " is-current" : ""}`}>{selected ? "現在" : preset.recommendation}</span>
            </span>
            <span className="preset-popover-description">{preset.description}</span>
          </button>
        );
      })}
      <div className="preset-popover-divider" />
      <div className="preset-popover-section-title">自分で設定</div>
      <button type="button" className="preset-popover-option preset-popover-record" data-no-drag="" onClick={onRecord}>
        <span className="preset-popover-label">キー入力で設定する</span>
        <span className="preset-popover-description">
          キー入力で設定するを押すと、次に押したキーの組み合わせを登録します。Escapeでキャンセルできます。
        </span>
      </button>
    </div>,
    document.body,
  );
}
