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
