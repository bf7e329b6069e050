// The building blocks every settings section shares.
import { createContext, type ReactNode, useContext } from "react";
import { type SettingsSectionId, SETTINGS_SECTIONS, sectionCategoryLabel } from "./catalog";
import type { PanelMessage, SettingsModel } from "./settingsModel";

export interface SettingsContextValue {
  model: SettingsModel;
  t(key: string, params?: Record<string, unknown>): string;
  visible: ReadonlySet<SettingsSectionId>;
}

export const SettingsContext = createContext<SettingsContextValue | null>(null);

export function useSettings(): SettingsContextValue {
  const value = useContext(SettingsContext);
  if (!value) throw new Error("useSettings must be used inside the settings view");
  return value;
}

export function sectionVisibilityProps(t: SettingsContextValue["t"], id: SettingsSectionId, visible: boolean) {
  const info = SETTINGS_SECTIONS[id];
  return {
    hidden: !visible,
    "data-settings-section-id": id,
    "data-settings-category-label": sectionCategoryLabel(t, id),
    ...(info.danger ? { "data-settings-danger": "true" } : {}),
  };
}

export function Section({
  id,
  headingId,
  title,
  className,
  ariaLabel,
  children,
}: {
  id: SettingsSectionId;
  headingId?: string;
  title?: ReactNode;
  className?: string;
  ariaLabel?: string;
  children: ReactNode;
}) {
  const { t, visible } = useSettings();
  return (
    <section
      className={`settings-section${className ? ` ${className}` : ""}`}
      aria-labelledby={title !== undefined ? headingId : undefined}
      aria-label={ariaLabel}
      {...sectionVisibilityProps(t, id, visible.has(id))}
    >
      {title !== undefined && <h3 id={headingId}>{title}</h3>}
      {children}
    </section>
  );
}

export function ToggleRow({
  label,
  checked,
  disabled,
  onChange,
  onWord = "ON",
  offWord = "OFF",
}: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange(checked: boolean): void;
  onWord?: string;
  offWord?: string;
}) {
  return (
    <label className="settings-toggle-row" data-no-drag="">
      <input
        type="checkbox"
        className="settings-toggle-input"
        checked={checked}
        disabled={disabled}
        data-no-drag=""
        onChange={(e) => onChange(e.currentTarget.checked)}
      />
      <span className={`settings-toggle-visual${checked ? " is-on" : ""}`} aria-hidden="true">
        <span className="settings-toggle-knob" />
      </span>
      <span className="settings-toggle-copy">
        <span className="settings-toggle-label">{label}</span>
        <span className="settings-toggle-state">{checked ? onWord : offWord}</span>
      </span>
    </label>
  );
}

export interface Option {
  value: string;
  label: string;
  description?: string;
}

export function OptionButtons({
  className,
  label,
  options,
  selected,
  disabled,
  onSelect,
}: {
  className?: string;
  label: string;
  options: readonly Option[];
  selected: string;
  disabled?: boolean;
  onSelect(value: string): void;
}) {
  return (
    <div className={`position-options${className ? ` ${className}` : ""}`} role="radiogroup" aria-label={label}>
      {options.map((o) => {
        const isSelected = o.value === selected;
        return (
          <button
            key={o.value}
            type="button"
            className={`position-option${isSelected ? " is-selected" : ""}`}
            role="radio"
            aria-checked={isSelected}
            disabled={disabled}
            data-no-drag=""
            onClick={() => onSelect(o.value)}
          >
            <span className="position-option-label">{o.label}</span>
            {o.description && <span className="position-option-description">{o.description}</span>}
          </button>
        );
      })}
    </div>
  );
}

export function SelectField({
  label,
  value,
  options,
  disabled,
  onChange,
}: {
  label: string;
  value: string | number;
  options: readonly { value: string | number; label: string }[];
  disabled?: boolean;
  onChange(value: string): void;
}) {
  const text = String(value);
  const matches = options.some((o) => String(o.value) === text);
  return (
    <label className="settings-select-field" data-no-drag="">
      <span>{label}</span>
      <select value={matches ? text : ""} disabled={disabled} data-no-drag="" onChange={(e) => onChange(e.currentTarget.value)}>
        {!matches && <option value="" disabled hidden />}
        {options.map((o) => (
          <option key={String(o.value)} value={String(o.value)}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}

export function InlineError({ text }: { text: string | null | undefined }) {
  return text ? <div className="settings-inline-error">{text}</div> : null;
}

export function Message({ message, classBase = "settings-inline-message", extraBase }: { message: PanelMessage | null | undefined; classBase?: string; extraBase?: string }) {
  if (!message) return null;
  const classes = [classBase, `${classBase}-${message.tone}`];
  if (extraBase) classes.unshift(extraBase);
  return (
    <div className={classes.join(" ")} role="status" aria-live="polite">
      {message.text}
    </div>
  );
}

export function TextListEditor({
  className,
  labelClass,
  helpClass,
  caption,
  rows,
  placeholder,
  help,
  value,
  disabled,
  readOnly,
  onChange,
  onBlur,
}: {
  className: string;
  labelClass: string;
  helpClass: string;
  caption: string;
  rows: number;
  placeholder: string;
  help: string;
  value: string;
  disabled?: boolean;
  readOnly?: boolean;
  onChange(text: string): void;
  onBlur(): void;
}) {
  return (
    <label className={className} data-no-drag="">
      <span className={labelClass}>{caption}</span>
      <textarea
        rows={rows}
        spellCheck={false}
        placeholder={placeholder}
        value={value}
        disabled={disabled}
        readOnly={readOnly}
        data-no-drag=""
        onChange={(e) => onChange(e.currentTarget.value)}
        onBlur={onBlur}
      />
      <span className={helpClass}>{help}</span>
    </label>
  );
}
