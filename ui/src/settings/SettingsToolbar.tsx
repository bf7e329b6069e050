// The compact toolbar: title, category trigger and the search field.
import { useEffect, useRef } from "react";
import { categoryText } from "./catalog";
import { useSettings } from "./controls";
import { SettingsCategoryPopover } from "./SettingsCategoryPopover";

export function SettingsToolbar() {
  const { model, t } = useSettings();
  const trigger = useRef<HTMLButtonElement | null>(null);
  const input = useRef<HTMLInputElement | null>(null);
  const searchOpen = model.searchOpen;

  useEffect(() => {
    if (!searchOpen) return;
    const frame = requestAnimationFrame(() => input.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [searchOpen]);

  return (
    <>
      <div className={`settings-compact-toolbar${searchOpen ? " is-search-open" : ""}`}>
        {!searchOpen ? (
          <>
            <span className="settings-compact-title" aria-hidden="true">
              {t("settings.title")}
            </span>
            <div className="settings-category-select-wrap">
              <span className="visually-hidden">{t("settings.title")}</span>
              <button
                ref={trigger}
                type="button"
                className="settings-category-trigger"
                aria-label={t("settings.title")}
                aria-haspopup="listbox"
                aria-expanded={model.chooserOpen}
                data-no-drag=""
                onClick={() => model.toggleChooser()}
                onKeyDown={(e) => {
                  if (e.key === "Escape" && model.chooserOpen) {
                    e.preventDefault();
                    model.closeChooser();
                  } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
                    e.preventDefault();
                    model.stepFromTrigger(e.key === "ArrowDown" ? 1 : -1);
                  }
                }}
              >
                <span className="settings-category-trigger-label">{categoryText(t, model.activeCategoryId, "label")}</span>
                <span className="settings-category-trigger-chevron" aria-hidden="true">
                  ▾
                </span>
              </button>
            </div>
            <button
              type="button"
              className="settings-toolbar-icon"
              aria-label={t("common.search")}
              title={t("common.search")}
              data-no-drag=""
              onClick={() => model.openSearch()}
            >
              <svg className="settings-toolbar-search-icon" viewBox="0 0 20 20" focusable="false" aria-hidden="true">
                <circle cx="8.5" cy="8.5" r="5.25" fill="none" stroke="currentColor" />
                <path d="M12.25 12.25 16 16" fill="none" stroke="currentColor" strokeLinecap="round" />
              </svg>
            </button>
          </>
        ) : (
          <>
            <button
              type="button"
              className="settings-toolbar-icon"
              aria-label={t("app.header.closeSearch")}
              title={t("app.header.closeSearch")}
              data-no-drag=""
              onClick={() => model.closeSearch()}
            >
              ←
            </button>
            <label className="settings-compact-search">
              <span className="visually-hidden">{t("common.search")}</span>
              <input
                ref={input}
                type="search"
                placeholder={t("common.search")}
                value={model.searchText}
                data-no-drag=""
                onChange={(e) => model.setSearchText(e.currentTarget.value)}
                onKeyDown={(e) => {
                  if (e.key === "Escape") {
                    e.preventDefault();
                    e.stopPropagation();
                    model.closeSearch();
                  }
                }}
              />
            </label>
            <button
              type="button"
              className="settings-toolbar-icon"
              aria-label={t("actions.reset")}
              title={t("actions.reset")}
              data-no-drag=""
              onClick={() => model.closeSearch()}
            >
              ×
            </button>
          </>
        )}
      </div>
      <SettingsCategoryPopover
        anchorRef={trigger}
        activeCategoryId={model.activeCategoryId}
        highlightedCategoryId={model.highlightedCategoryId}
        isOpen={model.chooserOpen && !searchOpen}
        t={t}
        onClose={() => model.closeChooser()}
        onHighlight={(id) => model.highlight(id)}
        onSelect={(id) => model.setActiveCategory(id)}
      />
    </>
  );
}
