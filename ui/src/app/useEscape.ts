// Escape while a dialog is shown.
import { onCleanup, onMount } from "solid-js";

export function useEscape(handler: () => void): void {
  onMount(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      handler();
    };
    window.addEventListener("keydown", key);
    onCleanup(() => window.removeEventListener("keydown", key));
  });
}
