// The two cues, loaded as soon as the script starts so that a cue plays without a fetch.
import startUrl from "../assets/notification-start.mp3";
import stopUrl from "../assets/notification-stop.mp3";

function loadCue(url: string): HTMLAudioElement {
  const player = new Audio(url);
  player.preload = "auto";
  player.load();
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
