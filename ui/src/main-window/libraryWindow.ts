// The main window opens the library through the library's own opener.
import { openLibraryWindowIn } from "../windows/libraryWindow";
import { hostShell } from "../windows/shell";

export { LIBRARY_LABEL, emitLibraryChanged } from "../windows/libraryWindow";

export function openLibraryWindow(section?: string | null, query?: string | null): Promise<void> {
  return openLibraryWindowIn(hostShell(), section, query);
}
