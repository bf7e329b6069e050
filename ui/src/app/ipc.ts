// invoke, channels and the routing of pushed messages. One client per page.
import type { Answer, CallMessage, Pushed, Transport } from "./transport";

export type EventHandler<T = unknown> = (event: { event: string; id: number; payload: T }) => void;

export class Client {
  private nextCall = 1;
  private nextChannel = 1;
  private nextHandler = 1;
  private readonly channels = new Map<number, { next: number; held: Map<number, unknown>; onMessage: (m: unknown) => void }>();
  private readonly handlers = new Map<number, EventHandler>();
  private transport: Promise<Transport>;

  constructor(connect: (deliver: (message: Pushed) => void) => Promise<Transport>) {
    this.transport = connect((message) => this.deliver(message));
  }

  label(): Promise<string> {
    return this.transport.then((t) => t.label);
  }

  // Resolves with the command's value; rejects with the host's message as it
  // came (a string for every failure the host reports).
  async invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
    const transport = await this.transport;
    const message: CallMessage = { id: this.nextCall++, cmd };
    if (args !== undefined) message.args = args;
    const answer: Answer = await transport.call(message);
    if (answer.ok) return answer.value as T;
    throw answer.error;
  }

  // A channel for streamed messages of one call; messages reach `onMessage`
  // in the order sent, whatever order they arrive in.
  openChannel(onMessage: (message: unknown) => void): string {
    const id = this.nextChannel++;
    this.channels.set(id, { next: 0, held: new Map(), onMessage });
    return `__CHANNEL__:${id}`;
  }

  closeChannel(name: string): void {
    this.channels.delete(Number(name.slice("__CHANNEL__:".length)));
  }

  registerHandler(handler: EventHandler): number {
    const id = this.nextHandler++;
    this.handlers.set(id, handler);
    return id;
  }

  dropHandler(id: number): void {
    this.handlers.delete(id);
  }

  deliver(message: Pushed): void {
    if (typeof message.channel === "number") {
      const channel = this.channels.get(message.channel);
      if (!channel || typeof message.index !== "number") return;
      channel.held.set(message.index, message.message);
      while (channel.held.has(channel.next)) {
        const next = channel.held.get(channel.next);
        channel.held.delete(channel.next);
        channel.next += 1;
        channel.onMessage(next);
      }
      return;
    }
    if (typeof message.event === "string" && typeof message.handler === "number") {
      const handler = this.handlers.get(message.handler);
      if (handler) handler({ event: message.event, id: Number(message.id), payload: message.payload });
    }
  }
}

let current: Client | null = null;

export function setClient(client: Client): void {
  current = client;
}

export function client(): Client {
  if (!current) throw new Error("the command client is not connected");
  return current;
}

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return client().invoke<T>(cmd, args);
}

// The message a command refused with, which the back end words for the
// user; `fallback` when it gave none.
export function commandErrorText(error: unknown, fallback: string): string {
  return typeof error === "string" && error.length > 0 ? error : fallback;
}

// What a search answers when a newer search of the same window stopped it:
// nobody waits for that answer, so it is dropped, never shown as a failure.
export const SEARCH_SUPERSEDED = "superseded";

export function isSuperseded(error: unknown): boolean {
  return error === SEARCH_SUPERSEDED;
}
