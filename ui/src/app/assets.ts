// The URL under which the page may load a managed file (images, thumbnails,
// drag copies). The host serves only files inside its asset scope; there is
// no fallback to file: URLs.
import type { HostGlobals } from "./transport";

export function assetUrl(path: string, globals: HostGlobals = window as unknown as HostGlobals): string {
  const encoded = encodeURIComponent(path);
  return globals.__marloventHost?.kind === "gtk" ? `asset://localhost/${encoded}` : `/asset/${encoded}`;
}
