import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { Client, setClient } from "./app/ipc";
import { PlaceholderView } from "./app/PlaceholderViews";
import { connectTransport, type HostGlobals, parsePushed } from "./app/transport";
import { viewFor } from "./app/views";

// The host pushes through window.__marlovent.deliver; it is in place before
// the first call, so nothing pushed in answer to it is lost.
const client = new Client(connectTransport);
setClient(client);
(window as unknown as HostGlobals).__marlovent = {
  deliver(message) {
    const parsed = parsePushed(message);
    if (parsed) client.deliver(parsed);
  },
};

const view = viewFor(window.location.search);
const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <PlaceholderView name={view} />
    </StrictMode>,
  );
}
