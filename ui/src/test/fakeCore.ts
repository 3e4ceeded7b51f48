// A stand-in for the core behind the bridge's exported API, for the page's tests: it records
// every command with its arguments, answers through scripted handlers, keeps an in-memory
// store plugin, and delivers events to the page's listeners.
//
//   vi.mock("../lib/bridge", async () => (await import("../test/fakeCore")).bridgeModule);
import type { EventCallback, UnlistenFn } from "../lib/bridge";

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

class FakeCore {
  calls: Call[] = [];
  files = new Map<string, Record<string, unknown>>();
  private handlers = new Map<string, Handler>();
  private listeners = new Map<string, Set<EventCallback<unknown>>>();

  reset(): void {
    this.calls = [];
    this.files.clear();
    this.handlers.clear();
    this.listeners.clear();
  }

  // Answers cmd with what the handler returns; a handler that throws makes the call fail
  // with that value, as the core's error text.
  on(cmd: string, handler: Handler): void {
    this.handlers.set(cmd, handler);
  }
  fail(cmd: string, error: string): void {
    this.on(cmd, () => {
      throw error;
    });
  }

  commands(): string[] {
    return this.calls.map((call) => call.cmd);
  }
  // The page's own commands, without the store and event plugins' traffic.
  coreCommands(): Call[] {
    return this.calls.filter(
      (call) => !call.cmd.startsWith("plugin:store|") && !call.cmd.startsWith("plugin:event|"),
    );
  }
  callsOf(cmd: string): Call[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  file(path = "settings.json"): Record<string, unknown> {
    let values = this.files.get(path);
    if (!values) this.files.set(path, (values = {}));
    return values;
  }

  listening(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }
  emit(event: string, payload: unknown = null): void {
    for (const listener of [...(this.listeners.get(event) ?? [])]) listener({ event, payload });
  }

  async invoke<T>(cmd: string, args: object = {}): Promise<T> {
    const record = { ...(args as Record<string, unknown>) };
    this.calls.push({ cmd, args: record });
    await Promise.resolve(); // answers come later, never within the call
    const handler = this.handlers.get(cmd);
    if (handler) return (await handler(record)) as T;
    return this.builtIn(cmd, record) as T;
  }

  async listen<T>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> {
    this.calls.push({ cmd: "plugin:event|listen", args: { event } });
    await Promise.resolve();
    let named = this.listeners.get(event);
    if (!named) this.listeners.set(event, (named = new Set()));
    const listener = callback as EventCallback<unknown>;
    named.add(listener);
    return () => {
      named.delete(listener);
    };
  }

  private builtIn(cmd: string, args: Record<string, unknown>): unknown {
    const paths = [...this.files.keys()];
    switch (cmd) {
      case "plugin:store|load": {
        this.file(args.path as string);
        return [...this.files.keys()].indexOf(args.path as string) + 1;
      }
      case "plugin:store|get": {
        const values = this.file(paths[(args.rid as number) - 1]);
        const key = args.key as string;
        if (!(key in values)) return [null, false];
        const value = values[key];
        const first = args.first as number | undefined;
        const head = Array.isArray(value) && first !== undefined ? value.slice(0, first) : value;
        return [structuredClone(head), true];
      }
      case "plugin:store|set":
        this.file(paths[(args.rid as number) - 1])[args.key as string] = structuredClone(
          args.value,
        );
        return null;
      case "plugin:store|clear":
        this.files.set(paths[(args.rid as number) - 1], {});
        return null;
      default:
        return null;
    }
  }
}

export const core = new FakeCore();

export const bridgeModule = {
  invoke: <T>(cmd: string, args?: object) => core.invoke<T>(cmd, args),
  listen: <T>(event: string, callback: EventCallback<T>) => core.listen(event, callback),
};
