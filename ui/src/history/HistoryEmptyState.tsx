// What the history region shows when the list is empty: why, and a first-use
// guide with quick fixes.
import { useI18n } from "../i18n/I18nProvider";

export interface HistoryEmptyStateProps {
  hasQuery: boolean;
  hasFilter: boolean;
  query: string;
  isShortcutUnset?: boolean;
  onClearFilter?(): void;
  onOpenSettings?(): void;
}

export function shortenQuery(query: string): string {
  const collapsed = query.trim().replace(/\s+/g, " ");
  const chars = [...collapsed];
  return chars.length > 28 ? `${chars.slice(0, 27).join("")}...` : collapsed;
}

export function HistoryEmptyState({ hasQuery, hasFilter, query, isShortcutUnset = false, onClearFilter, onOpenSettings }: HistoryEmptyStateProps) {
  const { t } = useI18n();
  const message = hasQuery
    ? t("history.empty.noQueryMatch", { query: shortenQuery(query) })
    : hasFilter
      ? t("history.empty.noFilterMatch")
      : t("history.empty.noHistory");
  return (
    <div className="empty-state" role="status">
      <div className="empty-state-mark" aria-hidden="true" />
      <p className="empty-state-message">{message}</p>
      {!hasQuery && !hasFilter && (
        <div className="empty-state-guide" aria-label={t("history.empty.guideLabel")}>
          <p>{t("history.empty.guideCopy")}</p>
          <p>{t("history.empty.guideTray")}</p>
          {isShortcutUnset && onOpenSettings && (
            <div className="empty-state-shortcut">
              <span>{t("history.empty.shortcutUnset")}</span>
              <button type="button" className="empty-state-action" data-no-drag="" onClick={onOpenSettings}>
                {t("history.empty.openShortcutSettings")}
              </button>
            </div>
          )}
        </div>
      )}
      {hasFilter && onClearFilter && (
        <button type="button" className="empty-state-action" data-no-drag="" onClick={onClearFilter}>
          {t("history.empty.clearFilters")}
        </button>
      )}
    </div>
  );
}
