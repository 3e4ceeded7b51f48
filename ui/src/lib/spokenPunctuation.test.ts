import { expect, it } from "vitest";

import { applySpokenPunctuation } from "./spokenPunctuation";

it.each([
  ["Hello comma how are you question mark", "Hello, how are you?"],
  ["end new paragraph Next one", "end \n\nNext one"],
  ["Stop new line new line Go", "Stop \n\nGo"],
  ["PERIOD", "."],
  ["periodic table", "periodic table"],
  ["Hello period.", "Hello.."],
  ["a new line period b", "a. b"],
  ["one new line", "one"],
  ["Wait : what", "Wait: what"],
  ["wow exclamation point and exclamation Mark", "wow! and!"],
  ["a full stop b", "a. b"],
  ["new  line stays two words", "new  line stays two words"],
  ["re_comma and comma2 stay", "re_comma and comma2 stay"],
  ["hi comma there", "hi, there"],
  ["  lower case stays lower  ", "lower case stays lower"],
])("%j becomes %j", (spoken, written) => {
  expect(applySpokenPunctuation(spoken)).toBe(written);
});
