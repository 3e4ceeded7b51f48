// The webview's own clipboard.
export function writeClipboard(text: string): Promise<void> {
  if (!navigator.clipboard) return Promise.reject(new Error("The clipboard is not available"));
  return navigator.clipboard.writeText(text);
}
