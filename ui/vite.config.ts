import { resolve } from "node:path";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// Absolute asset URLs ("/assets/..."): both hosts serve the page at their
// origin's root. The desktop page is the web host's own; the program embeds
// every file of the output.
export default defineConfig({
  base: "/",
  plugins: [react()],
  build: {
    outDir: "dist",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: resolve(__dirname, "index.html"),
        desktop: resolve(__dirname, "desktop.html"),
      },
    },
  },
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
