// Starts the page again from nothing, as after "Clear All Data".
export function reloadPage(): void {
  window.location.reload();
}
