// Text from a speech or chat service, cleaned once where it enters the page, so that the bar,
// the history, the clipboard and the paste all carry the same text. C0 controls other than tab
// and line feed, and DEL, are removed: from a hostile or broken provider, ESC, CR and BEL could
// drive a terminal the text is pasted into (a bracketed-paste end followed by a line feed runs
// a command).
// eslint-disable-next-line no-control-regex -- the controls are what it matches
const controls = /[\u0000-\u0008\u000b-\u001f\u007f]/g;

export const withoutControlCharacters = (text: string): string => text.replace(controls, "");
