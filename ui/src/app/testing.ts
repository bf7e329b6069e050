// A page client over a scripted host, for the unit tests.
import { Client, setClient } from "./ipc";
import type { Answer, CallMessage, Pushed } from "./transport";

export interface FakeHost {
  calls: CallMessage[];
  push(message: Pushed): void;
  client: Client;
}

export function fakeHost(answer: (call: CallMessage) => unknown | Promise<unknown>, label = "main"): FakeHost {
  const calls: CallMessage[] = [];
  let deliver: (message: Pushed) => void = () => undefined;
  const client = new Client(async (d) => {
    deliver = d;
    return {
      label,
      async call(message: CallMessage): Promise<Answer> {
        calls.push(message);
        try {
          return { id: message.id, ok: true, value: await answer(message) };
        } catch (error) {
          return { id: message.id, ok: false, error };
        }
      },
    };
  });
  setClient(client);
  return { calls, push: (m) => deliver(m), client };
}
