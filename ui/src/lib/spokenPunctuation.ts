// Spoken punctuation words in a transcript become the marks themselves.

export const spokenPunctuationMap: ReadonlyArray<readonly [string, string]> = [
  ["period", "."],
  ["full stop", "."],
  ["comma", ","],
  ["question mark", "?"],
  ["exclamation point", "!"],
  ["exclamation mark", "!"],
  ["new line", "\n"],
  ["new paragraph", "\n\n"],
];

// Longest first, so that no phrase is cut by a shorter one; the sort keeps ties in map order.
// Without the u flag, \b sees only ASCII letters, digits and "_" as word characters.
const rules = [...spokenPunctuationMap]
  .sort((a, b) => b[0].length - a[0].length)
  .map(([spoken, mark]) => [new RegExp(`\\b${spoken}\\b`, "gi"), mark] as const);

export function applySpokenPunctuation(text: string): string {
  let result = text;
  for (const [pattern, mark] of rules) result = result.replace(pattern, mark);
  return result
    .replace(/\s+([.,!?:;])/g, "$1")
    .replace(/(\r\n|\n|\r)[^\S\r\n]+/g, "$1")
    .trim();
}
