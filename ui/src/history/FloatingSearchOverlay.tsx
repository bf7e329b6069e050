// The search bar over the history list with its filter chips, mode badge
// and filter pop-over. The filter and the text belong to the main window.
import { type ReactNode, type Ref, type RefObject, useEffect, useRef, useState } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { type HistoryFilter, isQueryBounded } from "./historyFilter";
import { MagnifierIcon } from "./icons";
import { SearchBox } from "./SearchBox";
import {
  AI_CATEGORIES,
  filterChips,
  filterSummary,
  isQuickFilterSelected,
  KINDS,
  modeOption,
  PERIODS,
  QUICK_FILTERS,
  SEARCH_MODES,
  SOURCES,
} from "./searchOptions";

export interface FloatingSearchOverlayProps {
  value: string;
  inputRef: RefObject<HTMLInputElement | null>;
  pulse: boolean;
  filter: HistoryFilter;
  defaultSearchMode: string;
  isFilterActive: boolean;
  onChange(text: string): void;
  onClearOrClose(): void;
  onFilterChange(filter: HistoryFilter): void;
  onFilterClear(): void;
}

const FilterIcon = () => (
  <svg className="floating-search-filter-icon" viewBox="0 0 20 20" width="15" height="15" fill="none" stroke="currentColor"
    strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
    <path d="M3.5 5h13M6 10h8M8.5 15h3" />
  </svg>
);

export function FloatingSearchOverlay(props: FloatingSearchOverlayProps) {
  const { t } = useI18n();
  const { filter, defaultSearchMode, isFilterActive } = props;
  const [open, setOpen] = useState(false);
  const overlayRef = useRef<HTMLDivElement | null>(null);

  const focusInput = () =>
    requestAnimationFrame(() => props.inputRef.current?.focus({ preventScroll: true }));
  const change = (patch: Partial<HistoryFilter>) => {
    props.onFilterChange({ ...filter, ...patch });
    focusInput();
  };

  // A press or a scroll outside the overlay closes the pop-over.
  useEffect(() => {
    if (!open) return;
    const outside = (e: Event) => {
      const target = e.target;
      if (target instanceof Node && overlayRef.current?.contains(target)) return;
      setOpen(false);
    };
    window.addEventListener("pointerdown", outside, true);
    window.addEventListener("scroll", outside, true);
    return () => {
      window.removeEventListener("pointerdown", outside, true);
      window.removeEventListener("scroll", outside, true);
    };
  }, [open]);

  const chips = filterChips(filter, defaultSearchMode, t);
  const summary = filterSummary(chips);
  const activeCount = t("search.filters.activeCount", { count: chips.length });
  const currentMode = modeOption(filter.searchMode);
  const dismissLabel = props.value !== "" ? t("actions.reset") : t("app.header.closeSearch");

  const option = (key: string, selected: boolean, onClick: () => void, label: string, description?: string) => (
    <button
      key={key}
      type="button"
      className={`history-filter-popover-option${selected ? " is-selected" : ""}`}
      aria-pressed={selected}
      data-no-drag=""
      title={description}
      aria-label={description ? `${label}: ${description}` : undefined}
      onClick={onClick}
    >
      {label}
    </button>
  );
  const section = (caption: string, wide: boolean, children: ReactNode, after?: ReactNode) => (
    <div className="history-filter-popover-section">
      <span className="history-filter-popover-label">{caption}</span>
      <div
        className={`history-filter-popover-options${wide ? " history-filter-popover-options-wide" : ""}`}
        role="group"
        aria-label={caption}
      >
        {children}
      </div>
      {after}
    </div>
  );

  return (
    <div
      ref={overlayRef}
      className="floating-search-overlay"
      data-no-drag=""
      onKeyDown={(e) => {
        if (e.key !== "Escape" || e.nativeEvent.isComposing) return;
        e.preventDefault();
        e.stopPropagation();
        if (open) {
          setOpen(false);
          focusInput();
        } else props.onClearOrClose();
      }}
    >
      <span className={`floating-search-pulse-ring${props.pulse ? " is-active" : ""}`} aria-hidden="true" />
      <span className="floating-search-icon" aria-hidden="true">
        <MagnifierIcon />
      </span>
      <SearchBox className="floating-search-box" value={props.value} inputRef={props.inputRef as Ref<HTMLInputElement>} onChange={props.onChange} />
      {isQueryBounded(props.value) && (
        <p className="floating-search-limit-note" role="status">
          {t("search.limitNote")}
        </p>
      )}
      {chips.length > 0 && (
        <div className="floating-search-filter-chips" aria-label={activeCount}>
          <span className="floating-search-filter-count">{chips.length}</span>
          {chips.map((chip, i) => (
            <span key={i} className="floating-search-filter-chip">{chip}</span>
          ))}
        </div>
      )}
      {filter.searchMode !== defaultSearchMode && (
        <span className="floating-search-mode-badge" data-tooltip={t("search.filters.searchMode")} data-tooltip-placement="left">
          {t(currentMode.labelKey)}
        </span>
      )}
      <button
        type="button"
        className={`floating-search-filter-toggle${isFilterActive ? " is-active" : ""}`}
        data-no-drag=""
        aria-label={t("search.filters.title")}
        title={t("search.filters.title")}
        data-tooltip={t("search.filters.title")}
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <FilterIcon />
        {summary && <span className="floating-search-filter-summary">{summary}</span>}
        {isFilterActive && <span className="floating-search-filter-dot" aria-hidden="true" />}
      </button>
      <button
        type="button"
        className="floating-search-dismiss"
        data-no-drag=""
        aria-label={dismissLabel}
        title={dismissLabel}
        data-tooltip={dismissLabel}
        onClick={props.onClearOrClose}
      >
        ×
      </button>
      {open && (
        <div className="history-filter-popover" role="dialog" aria-label={t("search.filters.title")} data-no-drag="">
          <div className="history-filter-popover-header">
            <strong>{t("search.filters.title")}</strong>
            <span>{chips.length > 0 ? activeCount : t("search.option.all")}</span>
          </div>
          {section(
            t("search.filters.searchMode"),
            true,
            SEARCH_MODES.map((m) =>
              option(m.value, filter.searchMode === m.value, () => change({ searchMode: m.value }), t(m.labelKey), t(m.descriptionKey)),
            ),
            <p className="history-filter-popover-help">{t(currentMode.descriptionKey)}</p>,
          )}
          {section(
            t("search.filters.source"),
            true,
            SOURCES.map((s) => option(s.value, filter.source === s.value, () => change({ source: s.value as HistoryFilter["source"] }), t(s.labelKey))),
          )}
          {section(
            t("search.filters.quick"),
            true,
            QUICK_FILTERS.map((q) =>
              option(q.id, isQuickFilterSelected(filter, q), () => change({ ...q.sets }), t(q.labelKey), t(q.descriptionKey)),
            ),
          )}
          {section(
            t("search.filters.kind"),
            false,
            KINDS.map((k) => option(k.value, filter.kind === k.value, () => change({ kind: k.value as HistoryFilter["kind"] }), t(k.labelKey))),
          )}
          <button
            type="button"
            className={`history-filter-popover-option history-filter-popover-pin${filter.pinnedOnly ? " is-selected" : ""}`}
            aria-pressed={filter.pinnedOnly}
            data-no-drag=""
            onClick={() => change({ pinnedOnly: !filter.pinnedOnly })}
          >
            <span aria-hidden="true">★</span>
            {t("search.filters.pinnedOnly")}
          </button>
          <label className="history-filter-popover-date" aria-label={t("search.filters.date")} data-no-drag="">
            <span>{t("search.filters.date")}</span>
            <select value={filter.dateRange} onChange={(e) => change({ dateRange: e.target.value as HistoryFilter["dateRange"] })}>
              {PERIODS.map((p) => (
                <option key={p.value} value={p.value}>{t(p.labelKey)}</option>
              ))}
            </select>
          </label>
          <label className="history-filter-popover-date" aria-label={t("search.filters.aiCategory")} data-no-drag="">
            <span>{t("search.filters.aiCategory")}</span>
            <select value={filter.aiCategory} onChange={(e) => change({ aiCategory: e.target.value })}>
              {AI_CATEGORIES.map((c) => (
                <option key={c.value} value={c.value}>{t(c.labelKey)}</option>
              ))}
            </select>
          </label>
          {isFilterActive && (
            <button
              type="button"
              className="history-filter-popover-clear"
              data-no-drag=""
              onClick={() => {
                props.onFilterClear();
                focusInput();
              }}
            >
              {t("actions.reset")}
            </button>
          )}
          <div className="history-filter-popover-footer">
            <button
              type="button"
              className="history-filter-popover-done"
              data-no-drag=""
              onClick={() => {
                setOpen(false);
                focusInput();
              }}
            >
              {t("actions.done")}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
