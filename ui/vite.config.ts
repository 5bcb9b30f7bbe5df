import { defineConfig } from "vitest/config";
import solid from "vite-plugin-solid";

export default defineConfig({
  plugins: [solid()],
  // Relative asset paths: the desktop program serves dist/ from its own scheme.
  base: "./",
  build: { target: "es2022", outDir: "dist", emptyOutDir: true },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
    // A loaded machine (a parallel build) can stretch a test that turns the event loop
    // hundreds of times past the 5 s default; none of these tests waits on wall time.
    testTimeout: 30000,
    // Worker threads start faster than processes, and every core gets one (the default leaves one
    // idle, which on two cores halves the run).
    pool: "threads",
    maxWorkers: "100%",
  },
});
