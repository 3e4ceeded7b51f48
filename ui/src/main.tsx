import "./index.css";
import "./lib/bridge";
import "./lib/sounds";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { MainView } from "./main/MainView";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <MainView />
  </StrictMode>,
);
