import { expect, it } from "vitest";

import { mapDictationError } from "../main/dictationErrors";
import { formatElapsed } from "./formatElapsed";

it.each([
  [0, "00:00"],
  [7, "00:07"],
  [65, "01:05"],
  [600, "10:00"],
  [6000, "100:00"],
])("%i seconds show as %s", (seconds, shown) => expect(formatElapsed(seconds)).toBe(shown));

const invalidKey = { message: "Invalid API key. Please check your settings.", canRetry: false };
const offline = { message: "Can't connect to internet. Check your connection.", canRetry: true };
const silent = { message: "No speech detected. Try speaking louder.", canRetry: false };
const other = { message: "Something went wrong. Please try again.", canRetry: true };

it.each([
  ['API Error: {"error":{"code":401}}', invalidKey],
  ["Invalid API key provided", invalidKey],
  ["API Error: 429 Too Many Requests", { rateLimited: true }],
  ["you hit the rate limit", { rateLimited: true }],
  ["Rate Limit (capitalised) is not matched", other],
  ["network unreachable", offline],
  ["TypeError: Failed to fetch", offline],
  ["No audio recorded", silent],
  ["No speech found", silent],
  ["no_connection", other],
  ["timeout", other],
  ["401 and 429: the first rule wins", invalidKey],
  ["429 network: rate limit before network", { rateLimited: true }],
])("%j maps to %j", (text, mapped) => expect(mapDictationError(text)).toEqual(mapped));
