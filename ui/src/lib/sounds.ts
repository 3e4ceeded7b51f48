// The two cues, played through Web Audio: one context for the page, each cue decoded once as
// soon as the page's start is over, and a new buffer source per cue. WebKitGTK's media element, rewound
// and replayed, starts late or not at all and keeps its sound server stream running for good;
// a buffer source starts at once. The context runs only while a cue plays: suspended when the
// last one ends, it leaves no stream running and the sound device may sleep.
import startUrl from "../assets/notification-start.mp3";
import stopUrl from "../assets/notification-stop.mp3";

// Created on first use, so that a page without Web Audio still runs (its cues then fail and
// are logged).
let context: AudioContext | null = null;
function audioContext(): AudioContext {
  if (!context) {
    context = new AudioContext();
    void context.suspend().catch(() => {}); // nothing plays until the first cue
  }
  return context;
}

// The page's own scheme serves the cues; a fetch reads it where a media element does not.
async function decode(url: string): Promise<AudioBuffer> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const bytes = await response.arrayBuffer();
  return audioContext().decodeAudioData(bytes);
}

function loadCue(url: string): Promise<AudioBuffer> {
  const cue = decode(url);
  cue.catch((error) => console.warn(`Failed to load the cue ${url}:`, error));
  return cue;
}

// Made and decoded once the page has read its settings (the page root asks for them then), not
// while the page starts: the context and the decoding take the page's thread for milliseconds
// just as the settings' answers come in. No dictation starts before the settings are read, and
// a cue asked for earlier loads them itself.
let cues: { start: Promise<AudioBuffer>; stop: Promise<AudioBuffer> } | null = null;
export function loadCues() {
  cues ??= { start: loadCue(startUrl), stop: loadCue(stopUrl) };
  return cues;
}

let playing = 0;

function ended(nodes: AudioNode[]) {
  for (const node of nodes) node.disconnect();
  playing -= 1;
  if (playing === 0 && context) void context.suspend().catch(() => {});
}

// Plays the cue from its beginning at the volume given (0 to 1); a cue that cannot play is
// logged, and the dictation goes on without it.
async function play(cue: Promise<AudioBuffer>, name: string, volume: number): Promise<void> {
  try {
    const buffer = await cue;
    const audio = audioContext();
    const source = audio.createBufferSource();
    source.buffer = buffer;
    const gain = audio.createGain();
    gain.gain.value = Math.min(1, Math.max(0, volume));
    source.connect(gain).connect(audio.destination);
    playing += 1;
    source.onended = () => ended([source, gain]);
    try {
      await audio.resume();
      source.start();
    } catch (error) {
      ended([source, gain]);
      throw error;
    }
  } catch (error) {
    console.error(`Failed to play the ${name} cue:`, error);
  }
}

export const playStartSound = (volume = 0.5) => play(loadCues().start, "start", volume);
export const playStopSound = (volume = 0.5) => play(loadCues().stop, "stop", volume);
