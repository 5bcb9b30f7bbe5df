// A card's recap: what the capture is set to, a label and a value a line.
import { For } from "solid-js";

export function RecapLines(props: { lines: [string, string][] }) {
  return (
    <div class="dc-recap">
      <For each={props.lines}>
        {([l, val]) => (
          <div class="dc-recap-line">
            <span class="dc-recap-label">{l}</span>
            <span class="dc-recap-value">{val}</span>
          </div>
        )}
      </For>
    </div>
  );
}
