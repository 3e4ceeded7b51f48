/// <reference types="vitest/config" />
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  // The document names its one module and nothing else: WebKit does not use a module preload
  // link and warns about it at every start, and the files come from the executable anyway.
  build: { modulePreload: false },
  // The development server the manifest names; the released program embeds the build instead.
  server: { host: "127.0.0.1", port: 1580, strictPort: true },
  test: {
    environment: "jsdom",
    setupFiles: ["src/test/setup.ts"],
    // A view's first test also loads its modules, which is slow on a busy machine.
    testTimeout: 20000,
  },
});
