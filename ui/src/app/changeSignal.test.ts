import { describe, expect, it } from "vitest";
import { ChangeSignal } from "./changeSignal";

class Counter extends ChangeSignal {
  bump(): void {
    this.changed();
  }
  dispose(): void {
    this.forgetListeners();
  }
}

describe("a store's change signal", () => {
  it("reaches each listener until it leaves, and no one once the store is disposed", () => {
    const store = new Counter();
    const heard: string[] = [];
    const leaveA = store.subscribe(() => heard.push("a"));
    store.subscribe(() => heard.push("b"));
    store.bump();
    leaveA();
    store.bump();
    store.dispose();
    store.bump();
    expect(heard).toEqual(["a", "b", "b"]);
  });
});
