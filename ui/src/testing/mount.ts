// What the component tests share: a component mounted into the document and
// taken out again after each test, and the keys and buttons a user presses.
import { afterEach } from "vitest";
import { render } from "solid-js/web";
import type { JSX } from "solid-js";

const mounted: (() => void)[] = [];
afterEach(() => {
  for (const unmount of mounted.splice(0)) unmount();
});

/** Renders `f` into an element of its own in the document, removed after the test. */
export function mount(f: () => JSX.Element): HTMLElement {
  const host = document.createElement("div");
  document.body.append(host);
  const dispose = render(f, host);
  mounted.push(() => {
    dispose();
    host.remove();
  });
  return host;
}

export const escape = () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));

/** The button whose text is `text` (trimmed) or matches it. */
export const button = (host: HTMLElement, text: string | RegExp) =>
  [...host.querySelectorAll("button")].find((b) => (typeof text === "string" ? b.textContent?.trim() === text : text.test(b.textContent ?? ""))) as
    HTMLButtonElement | undefined;

/** Lets queued promise callbacks and zero-delay timers run. */
export const settle = () => new Promise((r) => setTimeout(r, 0));
