// What the settings page shows for a model: the toolbar, every section in
// its place (hidden ones carry `hidden`) and the open dialogs.
import { useEffect, useLayoutEffect, useMemo, useRef } from "react";
import { SECTION_IDS, visibleSections, queryTerms } from "./catalog";
import { SettingsContext, type SettingsContextValue } from "./controls";
import { SettingsDialogs } from "./SettingsDialogs";
import type { SettingsModel } from "./settingsModel";
import { SettingsToolbar } from "./SettingsToolbar";
import { SECTION_LIST } from "./sections";

export function SettingsPage({ model, t, version }: { model: SettingsModel; t: SettingsContextValue["t"]; version: number }) {
  const visible = useMemo(
    () => new Set(visibleSections(t, model.activeCategoryId, model.searchText)),
    // The model changes in place; its version says when to look again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [t, model, version],
  );
  const context = useMemo(() => ({ model, t, visible }), [model, t, visible, version]);
  const searching = queryTerms(model.searchText).length > 0;
  const list = useRef<HTMLDivElement | null>(null);
  const viewRef = useRef<HTMLElement | null>(null);
  // Another category is another page: it starts at its top, not at the
  // place the last one was scrolled to.
  const shownCategory = useRef(model.activeCategoryId);
  useLayoutEffect(() => {
    if (shownCategory.current === model.activeCategoryId) return;
    shownCategory.current = model.activeCategoryId;
    viewRef.current?.scrollTo({ top: 0 });
  }, [model.activeCategoryId, version]);
  // Sections fill in once the settings are loaded: scroll after that.
  useEffect(() => {
    const id = model.sectionToShow;
    if (id === null || !model.loaded || !visible.has(id)) return;
    const target = list.current?.querySelector<HTMLElement>(`[data-settings-section-id="${id}"]`);
    if (!target) return;
    model.sectionShown();
    target.scrollIntoView({ block: "start" });
  }, [model, visible, version]);
  const anyVisible = SECTION_IDS.some((id) => visible.has(id));
  return (
    <SettingsContext.Provider value={context}>
      <section
        ref={viewRef}
        className={`settings-view${searching ? " is-searching" : ""}`}
        aria-labelledby="settings-title"
        data-state={model.loaded ? "loaded" : model.loadError ? "failed" : "loading"}
      >
        <h2 id="settings-title" className="visually-hidden">
          {t("settings.title")}
        </h2>
        {model.loadError && <div className="settings-inline-error">{model.loadError}</div>}
        <SettingsToolbar />
        {model.limits.desktopNote && (
          <p className="settings-desktop-note settings-desktop-banner" role="note">
            {t(model.limits.desktopNote)}
          </p>
        )}
        <div className="settings-center-layout">
          <div className="settings-center-panel">
            <div className="settings-section-list" ref={list}>
              {SECTION_LIST.map((Part, i) => (
                <Part key={i} />
              ))}
              {!anyVisible && (
                <div className="settings-empty-results" role="status">
                  {t("settings.search.noMatch")}
                </div>
              )}
            </div>
          </div>
        </div>
        <SettingsDialogs />
      </section>
    </SettingsContext.Provider>
  );
}
