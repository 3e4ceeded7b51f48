import "./index.css";
import "./lib/bridge";

import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";

import { MainView } from "./main/MainView";

// Rendered at once, not in a later task of React's scheduler, so that the root's mount (the
// settings load and the listeners) starts as soon as the script has run: tens of milliseconds
// earlier on a busy start.
const root = createRoot(document.getElementById("root")!);
flushSync(() =>
  root.render(
    <StrictMode>
      <MainView />
    </StrictMode>,
  ),
);
