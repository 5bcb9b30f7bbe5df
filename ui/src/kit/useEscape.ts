// Escape while a dialog or menu is shown: one entry of the page's Escape stack.
import { onCleanup, onMount } from "solid-js";
import { pushEscape } from "./escapeStack";

export function useEscape(handler: () => void, active?: () => boolean): void {
  onMount(() => onCleanup(pushEscape({ close: handler, active })));
}
