// The page's side of the bridge to the core: commands go out through window.__QUILLWAVE_POST__,
// which the core's start-up script puts in place to hold the webview's message handler; the core
// answers and delivers events through window.__QUILLWAVE_IPC__.

export interface Event<T> {
  event: string;
  payload: T;
}
export type EventCallback<T> = (event: Event<T>) => void;
export type UnlistenFn = () => void;

type ReplyMessage =
  { id: number; ok: true; value?: unknown } | { id: number; ok: false; error?: unknown };
interface EventMessage {
  event: string;
  payload?: unknown;
}
interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: string) => void;
}

declare global {
  interface Window {
    __QUILLWAVE_POST__?: (message: string) => void;
    __QUILLWAVE_IPC__?: {
      reply(message: ReplyMessage): void;
      event(message: EventMessage): void;
    };
  }
}

let lastCallId = 0;
const pending = new Map<number, Pending>();

let lastHandlerId = 0;
const handlers = new Map<string, Map<number, EventCallback<unknown>>>();

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return JSON.stringify(error) ?? String(error);
}

export function invoke<T>(cmd: string, args: object = {}): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const id = ++lastCallId;
    const post = window.__QUILLWAVE_POST__;
    if (!post) {
      reject("The core's message handler is not available");
      return;
    }
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    try {
      post(JSON.stringify({ id, cmd, args }));
    } catch (error) {
      pending.delete(id);
      reject(errorText(error));
    }
  });
}

function reply(message: ReplyMessage): void {
  const call = pending.get(message.id);
  if (!call) return; // unknown or already answered: the core answers each call once
  pending.delete(message.id);
  if (message.ok) call.resolve(message.value ?? null);
  else call.reject(errorText(message.error));
}

function deliver(message: EventMessage): void {
  const named = handlers.get(message.event);
  if (!named) return;
  const event = { event: message.event, payload: message.payload ?? null };
  // A copy, so that a handler that unlistens during delivery does not skip its neighbours.
  for (const handler of [...named.values()]) {
    try {
      handler(event);
    } catch (error) {
      console.error(`Event handler for ${message.event} failed:`, error);
    }
  }
}

function removeHandler(event: string, id: number): boolean {
  const named = handlers.get(event);
  if (!named?.delete(id)) return false;
  if (named.size === 0) handlers.delete(event);
  return true;
}

export async function listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  const id = ++lastHandlerId;
  let named = handlers.get(event);
  if (!named) handlers.set(event, (named = new Map()));
  named.set(id, handler as EventCallback<unknown>);
  try {
    await invoke("plugin:event|listen", { event, handler: id });
  } catch (error) {
    removeHandler(event, id);
    throw error;
  }
  return () => {
    if (!removeHandler(event, id)) return;
    // The handler is gone locally already, so a failed unlisten only costs the core a no-op.
    invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
  };
}

window.__QUILLWAVE_IPC__ = { reply, event: deliver };
