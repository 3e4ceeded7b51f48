import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { invoke, listen } from "./bridge";

interface Sent {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

// The core as the page sees it: a message handler that records what it is sent.
let sent: Sent[];
const postMessage = vi.fn((message: string) => {
  sent.push(JSON.parse(message));
});

function ipc() {
  return window.__QUILLWAVE_IPC__!;
}
function lastSent(): Sent {
  return sent[sent.length - 1];
}
// Answers every listen/unlisten call that is still open, as the core would.
function acknowledge() {
  for (const call of sent.splice(0)) ipc().reply({ id: call.id, ok: true, value: null });
}

beforeEach(() => {
  sent = [];
  postMessage.mockClear();
  window.__QUILLWAVE_POST__ = postMessage;
});
afterEach(() => {
  delete window.__QUILLWAVE_POST__;
});

describe("invoke", () => {
  it("posts id, command and arguments and resolves with the reply's value", async () => {
    const result = invoke<string>("greet", { name: "Ada" });
    expect(lastSent()).toEqual({ id: expect.any(Number), cmd: "greet", args: { name: "Ada" } });
    ipc().reply({ id: lastSent().id, ok: true, value: "Hello, Ada" });
    await expect(result).resolves.toBe("Hello, Ada");
  });

  it("sends an empty object when there are no arguments and resolves null for no value", async () => {
    const result = invoke("stop_recording");
    expect(lastSent().args).toEqual({});
    ipc().reply({ id: lastSent().id, ok: true });
    await expect(result).resolves.toBeNull();
  });

  it("rejects with the error text", async () => {
    const result = invoke("start_recording");
    ipc().reply({ id: lastSent().id, ok: false, error: "microphone_permission_denied" });
    await expect(result).rejects.toBe("microphone_permission_denied");
  });

  it("gives every call its own positive id and matches replies out of order", async () => {
    const first = invoke<number>("a");
    const second = invoke<number>("b");
    const [a, b] = sent;
    expect(a.id).toBeGreaterThan(0);
    expect(b.id).not.toBe(a.id);
    ipc().reply({ id: b.id, ok: true, value: 2 });
    ipc().reply({ id: a.id, ok: true, value: 1 });
    await expect(first).resolves.toBe(1);
    await expect(second).resolves.toBe(2);
  });

  it("ignores replies to unknown or already answered calls", async () => {
    const result = invoke<number>("a");
    const { id } = lastSent();
    ipc().reply({ id: id + 1000, ok: false, error: "not mine" });
    ipc().reply({ id, ok: true, value: 1 });
    ipc().reply({ id, ok: false, error: "twice" });
    await expect(result).resolves.toBe(1);
  });

  it("rejects with a text when the core cannot be reached", async () => {
    delete window.__QUILLWAVE_POST__;
    await expect(invoke("a")).rejects.toEqual(expect.any(String));
    window.__QUILLWAVE_POST__ = () => {
      throw new Error("handler gone");
    };
    await expect(invoke("a")).rejects.toBe("handler gone");
  });
});

describe("listen", () => {
  it("registers with the core and delivers each event to every handler of its name", async () => {
    const first = vi.fn();
    const second = vi.fn();
    const other = vi.fn();
    const pendingFirst = listen("audio-level", first);
    const registration = lastSent();
    expect(registration.cmd).toBe("plugin:event|listen");
    expect(registration.args).toEqual({ event: "audio-level", handler: expect.any(Number) });
    acknowledge();
    await pendingFirst;
    const pendingRest = [listen("audio-level", second), listen("hotkey-pressed", other)];
    acknowledge();
    await Promise.all(pendingRest);

    ipc().event({ event: "audio-level", payload: 0.25 });
    expect(first).toHaveBeenCalledExactlyOnceWith({ event: "audio-level", payload: 0.25 });
    expect(second).toHaveBeenCalledExactlyOnceWith({ event: "audio-level", payload: 0.25 });
    expect(other).not.toHaveBeenCalled();

    ipc().event({ event: "hotkey-pressed" });
    expect(other).toHaveBeenCalledExactlyOnceWith({ event: "hotkey-pressed", payload: null });
  });

  it("keeps delivering to the other handlers when one throws", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const after = vi.fn();
    const pendingAll = [
      listen("toggle-polish", () => {
        throw new Error("boom");
      }),
      listen("toggle-polish", after),
    ];
    acknowledge();
    await Promise.all(pendingAll);
    ipc().event({ event: "toggle-polish", payload: null });
    expect(after).toHaveBeenCalledOnce();
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });

  it("unlisten stops delivery and tells the core with the handler's id, once", async () => {
    const handler = vi.fn();
    const pendingUnlisten = listen("open-settings", handler);
    const handlerId = lastSent().args.handler;
    acknowledge();
    const unlisten = await pendingUnlisten;

    unlisten();
    expect(lastSent()).toMatchObject({
      cmd: "plugin:event|unlisten",
      args: { event: "open-settings", eventId: handlerId },
    });
    acknowledge();
    unlisten();
    expect(sent).toEqual([]);
    ipc().event({ event: "open-settings" });
    expect(handler).not.toHaveBeenCalled();
  });

  it("does not keep the handler when the core refuses the registration", async () => {
    const handler = vi.fn();
    const result = listen("polish-event", handler);
    ipc().reply({ id: lastSent().id, ok: false, error: "event not allowed" });
    await expect(result).rejects.toBe("event not allowed");
    ipc().event({ event: "polish-event", payload: "chunk" });
    expect(handler).not.toHaveBeenCalled();
  });
});
