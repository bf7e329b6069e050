// The frame every settings dialog shares: backdrop, title, body, actions,
// the Escape and Tab handling and the first focus.
import { type ReactNode, useEffect, useId, useRef } from "react";
import { backdropPressCancels, dialogKey } from "./dialogKeys";

export interface ConfirmDialogProps {
  title: string;
  className?: string;
  isRunning: boolean;
  confirmLabel: string;
  confirmClass: string;
  confirmDisabled?: boolean;
  // Tab cycles through the two buttons only, or through every enabled
  // button and input of the dialog.
  trap: "buttons" | "all";
  // A value whose change puts the focus back where it starts: on
  // "キャンセル", or in the dialog's password field when it asks for one.
  refocusKey?: unknown;
  onConfirm(): void;
  onCancel(): void;
  children: ReactNode;
  fields?: ReactNode;
}

export function ConfirmDialog(props: ConfirmDialogProps) {
  const { title, className, isRunning, confirmLabel, confirmClass, confirmDisabled, refocusKey, onConfirm, onCancel, children, fields } = props;
  const titleId = useId();
  const bodyId = useId();
  const dialog = useRef<HTMLDivElement | null>(null);
  const cancel = useRef<HTMLButtonElement | null>(null);
  const confirm = useRef<HTMLButtonElement | null>(null);
  const latest = useRef(props);
  latest.current = props;

  // A dialog that asks for a password is answered by typing it: the keys and
  // the Enter that ends them go to its field, never to "キャンセル".
  useEffect(() => {
    const field = dialog.current?.querySelector<HTMLInputElement>("input[type='password']:not(:disabled)");
    (field ?? cancel.current)?.focus();
  }, [refocusKey]);

  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      const p = latest.current;
      const box = dialog.current;
      if (!box) return;
      const list: HTMLElement[] =
        p.trap === "buttons"
          ? [cancel.current, confirm.current].filter((el): el is HTMLButtonElement => el !== null && !el.disabled)
          : Array.from(box.querySelectorAll<HTMLElement>("button, input")).filter((el) => !(el as HTMLButtonElement).disabled);
      const decision = dialogKey(e.key, e.shiftKey, p.isRunning, list.indexOf(document.activeElement as HTMLElement), list.length);
      if (decision.swallow) {
        e.preventDefault();
        e.stopImmediatePropagation();
      }
      if (decision.cancel) p.onCancel();
      if (decision.focus !== null) list[decision.focus]?.focus();
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, []);

  return (
    <div
      className="confirm-dialog-backdrop"
      data-no-drag=""
      onPointerDown={(e) => {
        if (backdropPressCancels(e.target === e.currentTarget, e.button, isRunning)) onCancel();
      }}
    >
      <div
        ref={dialog}
        className={`confirm-dialog${className ? ` ${className}` : ""}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={bodyId}
        data-no-drag=""
      >
        <h3 id={titleId} className="confirm-dialog-title">
          {title}
        </h3>
        <div id={bodyId} className="confirm-dialog-body">
          {children}
        </div>
        {fields}
        <div className="confirm-dialog-actions">
          <button ref={cancel} type="button" className="secondary-button" disabled={isRunning} data-no-drag="" onClick={onCancel}>
            キャンセル
          </button>
          <button ref={confirm} type="button" className={confirmClass} disabled={isRunning || confirmDisabled} data-no-drag="" onClick={onConfirm}>
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
