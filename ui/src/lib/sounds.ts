// The two cues, loaded as soon as the script starts so that a cue plays without a fetch.
import startUrl from "../assets/notification-start.mp3";
import stopUrl from "../assets/notification-stop.mp3";

// WebKitGTK's media player reads no address of the application's own scheme, so each cue is
// fetched once and played from a blob; a player asked to play before its blob is there stays
// silent, as a refused start does.
function loadCue(url: string): HTMLAudioElement {
  const player = new Audio();
  player.preload = "auto";
  fetch(url)
    .then((response) => (response.ok ? response.blob() : Promise.reject(response.status)))
    .then((blob) => {
      player.src = URL.createObjectURL(blob);
      player.load();
    })
    .catch((error) => console.warn(`Failed to load the cue ${url}:`, error));
  return player;
}

export const startCue = loadCue(startUrl);
export const stopCue = loadCue(stopUrl);

// Restarts the cue from its beginning; a refused or failed start goes unreported.
function play(player: HTMLAudioElement, volume: number): void {
  try {
    player.volume = Math.min(1, Math.max(0, volume));
    player.currentTime = 0;
    player.play()?.catch(() => {});
  } catch {
    // nothing to tell the user: the cue is only a courtesy
  }
}

export const playStartSound = (volume = 0.5) => play(startCue, volume);
export const playStopSound = (volume = 0.5) => play(stopCue, volume);
