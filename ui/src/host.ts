// The only module that knows of the desktop program (its parts in host/). The
// program injects `window.__QUARVEL__` before the page loads; in a plain browser
// the object is absent and every desktop step is skipped.
export * from "./host/bridge";
export * from "./host/files";
export * from "./host/app";
export * from "./host/windows";
