import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { Client, setClient } from "./app/ipc";
import { PlaceholderView } from "./PlaceholderViews";
import { connectTransport, type HostGlobals, parsePushed } from "./app/transport";
import { viewFor } from "./app/views";
import { I18nProvider } from "./i18n/I18nProvider";
import { askForFirstList } from "./main-window/MainWindow";
import { suppressTooltipsWhenHidden } from "./theme/tooltipReset";
// Every style sheet of the page is in its first one, in the order they had
// before views loaded on their own, so a view shown later is styled at once.
import "./windows/workRescue.css";
import "./windows/windows.css";
import "./windows/library.css";
import "./theme/tokens.css";
import "./main-window/main-window.css";
import "./history/history.css";
import "./history/search-overlay.css";
import "./history/detail.css";
import "./main-window/quick-paste.css";
import "./panels/panels.css";
import "./settings/settings.css";

// The host pushes through window.__marlovent.deliver; it is in place before
// the first call, so nothing pushed in answer to it is lost. `invoke` is the
// page's own command client, which the hosts' end-to-end checks drive; it
// reaches nothing a script of this page could not reach through the host.
const client = new Client(connectTransport);
setClient(client);
(window as unknown as HostGlobals).__marlovent = {
  deliver(message) {
    const parsed = parsePushed(message);
    if (parsed) client.deliver(parsed);
  },
  invoke: (cmd, args) => client.invoke(cmd, args),
};

suppressTooltipsWhenHidden(document);

const view = viewFor(window.location.search);
if (view === "MainWindow") askForFirstList();
const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <I18nProvider>
        <PlaceholderView name={view} />
      </I18nProvider>
    </StrictMode>,
  );
}
