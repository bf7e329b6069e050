// Whether the program's own shortcut recorder binds the keys on this
// desktop. Where the desktop (its shortcut portal) or the compositor's
// config binds them, a launch shortcut unset in our settings says nothing
// about whether one works, so the history's empty state does not claim it.
import { useEffect, useState } from "react";
import { getDesktopLayer, getDesktopShortcutBindings, getDesktopShortcutRefusal } from "../app/commands";
import { desktopLimits } from "../settings/desktopLimits";

// A host that cannot say is taken as one where the recorder binds, as
// before the hosts told.
export async function recorderBindsKeys(): Promise<boolean> {
  const [info, bindings, refusal] = await Promise.all([
    getDesktopLayer().catch(() => null),
    getDesktopShortcutBindings().catch(() => null),
    getDesktopShortcutRefusal().catch(() => ""),
  ]);
  return desktopLimits(info, bindings, refusal).recorder;
}

// False until the host answered: nothing is claimed before it is known.
export function useRecorderBindsKeys(): boolean {
  const [binds, setBinds] = useState(false);
  useEffect(() => {
    let live = true;
    void recorderBindsKeys().then((answer) => live && setBinds(answer));
    return () => {
      live = false;
    };
  }, []);
  return binds;
}
