// The page's own window, through the shell's window plugin; sizes are in logical pixels.
import { invoke } from "./bridge";

const windowCommand = (command: string, args: object = {}) =>
  invoke<null>(`plugin:window|${command}`, args);

export const pageWindow = {
  setResizable: (value: boolean) => windowCommand("set_resizable", { value }),
  setSize: (width: number, height: number) =>
    windowCommand("set_size", { value: { type: "Logical", data: { width, height } } }),
  show: () => windowCommand("show"),
  center: () => windowCommand("center"),
  setFocus: () => windowCommand("set_focus"),
  hide: () => windowCommand("hide"),
  startDragging: () => windowCommand("start_dragging"),
};
