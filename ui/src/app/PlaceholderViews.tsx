// Stand-ins until each window's view is built; every one names itself so a
// test can tell which view a page chose.
import { useEffect, useState } from "react";
import { getCurrentAppVersion } from "./commands";
import type { ViewName } from "./views";

function MainWindowPlaceholder() {
  const [version, setVersion] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    let mounted = true;
    getCurrentAppVersion<string>()
      .then((v) => mounted && setVersion(v))
      .catch((e: unknown) => mounted && setFailure(typeof e === "string" ? e : "バージョンを取得できませんでした"));
    return () => {
      mounted = false;
    };
  }, []);
  return (
    <main data-view="MainWindow">
      <h1>Marlovent</h1>
      {version !== null && <p data-testid="app-version">{version}</p>}
      {failure !== null && <p data-testid="app-version-error">{failure}</p>}
    </main>
  );
}

export function PlaceholderView({ name }: { name: ViewName }) {
  if (name === "MainWindow") return <MainWindowPlaceholder />;
  return <main data-view={name} />;
}
