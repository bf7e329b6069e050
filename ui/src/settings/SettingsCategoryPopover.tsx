// The category chooser under the settings toolbar's trigger.
import { type RefObject, useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { usePresence, useRepositioning } from "../app/usePresence";
import { intersect, POPOVER_GAP, POPOVER_MARGIN, type Box } from "../shortcuts/popoverPlacement";
import { categoryText, SETTINGS_CATEGORIES, type SettingsCategoryId, stepCategory } from "./catalog";

export interface SettingsCategoryPopoverProps {
  anchorRef: RefObject<HTMLElement | null>;
  activeCategoryId: SettingsCategoryId;
  highlightedCategoryId: SettingsCategoryId;
  isOpen: boolean;
  t(key: string): string;
  onClose(): void;
  onHighlight(id: SettingsCategoryId): void;
  onSelect(id: SettingsCategoryId): void;
}

const MIN_WIDTH = 260;
const MAX_WIDTH = 320;
const DEFAULT_WIDTH = 296;
const MAX_HEIGHT = 330;

export interface ChooserPlacement {
  left: number;
  top: number;
  width: number;
  maxHeight: number;
  placement: "bottom" | "top";
}

export function placeCategoryChooser(
  anchor: Box,
  viewport: { width: number; height: number },
  view: Box | null,
  measured: { width: number; contentHeight: number } | null,
): ChooserPlacement {
  const bounds = intersect({ left: POPOVER_MARGIN, top: POPOVER_MARGIN, right: viewport.width - POPOVER_MARGIN, bottom: viewport.height - POPOVER_MARGIN }, view);
  const boundsWidth = Math.max(0, bounds.right - bounds.left);
  const raw = measured?.width ?? Math.max(anchor.right - anchor.left, DEFAULT_WIDTH);
  const width = Math.max(0, Math.min(Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, raw)), boundsWidth));
  const content = Math.min(measured?.contentHeight ?? MAX_HEIGHT, MAX_HEIGHT);
  const below = Math.max(0, bounds.bottom - anchor.bottom - POPOVER_GAP);
  const above = Math.max(0, anchor.top - bounds.top - POPOVER_GAP);
  const placement = below >= content || below >= above ? "bottom" : "top";
  const maxHeight = Math.min(content, placement === "bottom" ? below : above);
  let left = anchor.left;
  if (left + width > bounds.right) left = bounds.right - width;
  left = Math.max(left, bounds.left);
  let top = placement === "bottom" ? anchor.bottom + POPOVER_GAP : anchor.top - POPOVER_GAP - maxHeight;
  top = Math.max(bounds.top, Math.min(top, bounds.bottom - maxHeight));
  return { left, top, width, maxHeight, placement };
}

function boxOf(el: Element): Box {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
}

export function SettingsCategoryPopover(props: SettingsCategoryPopoverProps) {
  const { anchorRef, activeCategoryId, highlightedCategoryId, isOpen, t } = props;
  const { mounted, state } = usePresence(isOpen);
  const ref = useRef<HTMLDivElement | null>(null);
  const [position, setPosition] = useState<ChooserPlacement>({ left: 8, top: 8, width: DEFAULT_WIDTH, maxHeight: MAX_HEIGHT, placement: "bottom" });
  const latest = useRef(props);
  latest.current = props;

  const place = () => {
    const anchor = anchorRef.current;
    if (!anchor) return;
    const view = anchor.closest(".settings-view");
    const el = ref.current;
    const measured = el ? { width: el.offsetWidth, contentHeight: el.scrollHeight || el.offsetHeight || MAX_HEIGHT } : null;
    const next = placeCategoryChooser(boxOf(anchor), { width: window.innerWidth, height: window.innerHeight }, view ? boxOf(view) : null, measured);
    setPosition((old) =>
      old.left === next.left && old.top === next.top && old.width === next.width && old.maxHeight === next.maxHeight && old.placement === next.placement ? old : next,
    );
  };
  useLayoutEffect(() => {
    if (mounted) place();
  });
  useRepositioning(mounted, place);

  useEffect(() => {
    if (isOpen) ref.current?.focus();
  }, [isOpen]);

  useEffect(() => {
    if (!isOpen) return;
    const onKeyDown = (e: KeyboardEvent) => {
      const p = latest.current;
      const ids = SETTINGS_CATEGORIES.map((c) => c.id);
      let handled = true;
      if (e.key === "Escape") {
        p.onClose();
        p.anchorRef.current?.focus();
      } else if (e.key === "ArrowDown") p.onHighlight(stepCategory(p.highlightedCategoryId, 1));
      else if (e.key === "ArrowUp") p.onHighlight(stepCategory(p.highlightedCategoryId, -1));
      else if (e.key === "Home") p.onHighlight(ids[0]);
      else if (e.key === "End") p.onHighlight(ids[ids.length - 1]);
      else if (e.key === "Enter" || e.key === " ") p.onSelect(p.highlightedCategoryId);
      else handled = false;
      if (handled) {
        e.preventDefault();
        e.stopPropagation();
      }
    };
    const onPointerDown = (e: PointerEvent) => {
      const target = e.target as Node | null;
      if (target && (ref.current?.contains(target) || latest.current.anchorRef.current?.contains(target))) return;
      latest.current.onClose();
    };
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("pointerdown", onPointerDown, true);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("pointerdown", onPointerDown, true);
    };
  }, [isOpen]);

  if (!mounted) return null;
  return createPortal(
    <div
      ref={ref}
      className="preset-popover settings-category-popover"
      role="listbox"
      aria-label={t("settings.categories.listLabel")}
      aria-activedescendant={`settings-category-option-${highlightedCategoryId}`}
      tabIndex={-1}
      data-state={state}
      data-placement={position.placement}
      data-no-drag=""
      style={{ left: position.left, top: position.top, width: position.width, maxHeight: position.maxHeight }}
    >
      {SETTINGS_CATEGORIES.map((c) => {
        const active = c.id === activeCategoryId;
        const highlighted = c.id === highlightedCategoryId;
        return (
          <button
            key={c.id}
            id={`settings-category-option-${c.id}`}
            type="button"
            className={`preset-popover-option settings-category-option${active ? " is-selected" : ""}${highlighted ? " is-highlighted" : ""}`}
            role="option"
            aria-selected={active}
            data-no-drag=""
            onPointerEnter={() => props.onHighlight(c.id)}
            onClick={() => props.onSelect(c.id)}
          >
            <span className="settings-category-option-check" aria-hidden="true">
              {active ? "✓" : ""}
            </span>
            <span className="settings-category-option-copy">
              <span className="settings-category-option-label">{categoryText(t, c.id, "label")}</span>
              <span className="settings-category-option-description">{categoryText(t, c.id, "description")}</span>
            </span>
          </button>
        );
      })}
    </div>,
    document.body,
  );
}
