// One shortcut target's field: the change button with its status, the
// clear button, the warning and error lines and the popover.
import { useRef } from "react";
import { ShortcutChangePopover } from "./ShortcutChangePopover";
import type { ShortcutTargetId, ShortcutTargets } from "./shortcutTargets";

const LABELS: Record<ShortcutTargetId, { change: string; clear: string; glyph: string }> = {
  launch: { change: "ショートカットを変更", clear: "ショートカットを解除", glyph: "×" },
  quickPaste: { change: "クイックペーストのショートカットを変更", clear: "クイックペーストのショートカットを解除", glyph: "x" },
};

export function ShortcutControl({ targets, id }: { targets: ShortcutTargets; id: ShortcutTargetId }) {
  const anchor = useRef<HTMLButtonElement | null>(null);
  const t = targets.targets[id];
  const labels = LABELS[id];
  const empty = targets.isEmpty(id);
  return (
    <>
      <div className="shortcut-current-label">現在のショートカット</div>
      <div className={`shortcut-control${t.popoverOpen ? " is-open" : ""}${empty ? " is-empty" : ""}`} aria-live="polite">
        <button
          ref={anchor}
          type="button"
          className="shortcut-change-trigger"
          aria-label={labels.change}
          aria-haspopup="dialog"
          aria-expanded={t.popoverOpen}
          disabled={t.busy}
          data-no-drag=""
          onClick={() => targets.togglePopover(id)}
        >
          <span className="shortcut-status-main">
            <span className="shortcut-status-text">{targets.mainLine(id)}</span>
            <span className={`shortcut-status-pill shortcut-status-${t.status}`}>{targets.pillText(id)}</span>
          </span>
          <span className="shortcut-change-row">
            変更
            <span className="preset-trigger-chevron" aria-hidden="true" />
          </span>
        </button>
        <button
          type="button"
          className="shortcut-clear-button"
          aria-label={labels.clear}
          title={labels.clear}
          disabled={empty || t.busy}
          data-no-drag=""
          onClick={() => void targets.clear(id)}
        >
          <span className="shortcut-clear-glyph" aria-hidden="true">
            {labels.glyph}
          </span>
        </button>
      </div>
      {t.pending?.warning && <p className="shortcut-warning">{t.pending.warning}</p>}
      {t.error && <div className="settings-inline-error">{t.error}</div>}
      <ShortcutChangePopover
        anchorRef={anchor}
        isOpen={t.popoverOpen}
        selectedAccelerator={targets.selectedAccelerator(id)}
        onClose={() => targets.closePopover(id)}
        onRecord={() => targets.startRecording(id)}
        onSelect={(record) => targets.choosePreset(id, record)}
      />
    </>
  );
}
