// A part of a page that loads with its own script the first time it is
// shown, so the page's first paint does not wait for it. `preload` starts
// that load earlier; a part the user opens later then shows at once.
import { Component, type ComponentType, lazy, type LazyExoticComponent, type ReactNode, Suspense } from "react";

// Any component: the part keeps the props its module gives it.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type AnyComponent = ComponentType<any>;

export interface LazyPart<C extends AnyComponent> {
  Component: LazyExoticComponent<C>;
  preload(): Promise<unknown>;
}

export function lazyPart<M extends Record<K, AnyComponent>, K extends keyof M>(load: () => Promise<M>, name: K): LazyPart<M[K]> {
  let loading: Promise<M> | null = null;
  const preload = () => (loading ??= load());
  const Component = lazy(() => preload().then((m) => ({ default: m[name] })));
  return { Component, preload };
}

// Every part preloaded once the page is idle, a little after its first view.
export function preloadWhenIdle(parts: readonly { preload(): Promise<unknown> }[]): () => void {
  const run = () => {
    for (const part of parts) void part.preload().catch(() => undefined);
  };
  if (typeof window.requestIdleCallback === "function") {
    const handle = window.requestIdleCallback(run, { timeout: 2000 });
    return () => window.cancelIdleCallback(handle);
  }
  const handle = window.setTimeout(run, 300);
  return () => window.clearTimeout(handle);
}

// A part that cannot load shows nothing rather than taking the page down.
class Contained extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  render() {
    return this.state.failed ? null : this.props.children;
  }
}

export function PartSlot({ children }: { children: ReactNode }) {
  return (
    <Contained>
      <Suspense fallback={null}>{children}</Suspense>
    </Contained>
  );
}
