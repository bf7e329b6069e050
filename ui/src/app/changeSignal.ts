// The change signal of a plain-state store that components follow with
// useStore.
export class ChangeSignal {
  private readonly listeners = new Set<() => void>();

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  protected changed(): void {
    for (const listener of this.listeners) listener();
  }

  // A disposed store tells no one of a change it still makes.
  protected forgetListeners(): void {
    this.listeners.clear();
  }
}
