// Re-render a component whenever a plain-state store it follows changes.
import { useSyncExternalStore } from "react";

export interface Store {
  subscribe(listener: () => void): () => void;
}

const versions = new WeakMap<Store, number>();

function subscribeTo(store: Store) {
  return (onChange: () => void) =>
    store.subscribe(() => {
      versions.set(store, (versions.get(store) ?? 0) + 1);
      onChange();
    });
}

const subscribers = new WeakMap<Store, (onChange: () => void) => () => void>();

export function useStore(store: Store): number {
  let subscribe = subscribers.get(store);
  if (!subscribe) {
    subscribe = subscribeTo(store);
    subscribers.set(store, subscribe);
  }
  return useSyncExternalStore(subscribe, () => versions.get(store) ?? 0);
}

// A fixed list of stores, the same on every render of the component.
export function useStores(stores: readonly Store[]): void {
  for (const store of stores) useStore(store);
}
