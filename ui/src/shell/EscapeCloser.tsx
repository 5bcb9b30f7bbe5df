// Registers a closer with the page's Escape stack while it is rendered.
import { useEscape } from "../kit/useEscape";

export function EscapeCloser(props: { close: () => void }) {
  useEscape(() => props.close());
  return null;
}
