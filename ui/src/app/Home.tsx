// The least home page the root needs: open a demo device, a file or a headless workspace.
import { For } from "solid-js";
import { PROFILES } from "../devices/profiles";
import { sortByUse } from "../settings/history";

export function Home(props: {
  onOpen: (deviceId: string) => void;
  onOpenFile?: () => void;
  onOpenHeadless?: () => void;
  lookingHeadless?: boolean;
}) {
  const ids = () => sortByUse(Object.keys(PROFILES), (id) => id);
  return (
    <div class="home">
      <div class="home-col">
        <h2>Demo devices</h2>
        <For each={ids()}>
          {(id) => (
            <button class="ghost-btn home-device" onClick={() => props.onOpen(id)}>
              <span class="chip-dot demo" style={{ "--c": "var(--ok)" }} />
              {PROFILES[id].deviceName}
            </button>
          )}
        </For>
      </div>
      <div class="home-col">
        <h2>Open</h2>
        <button class="ghost-btn" onClick={() => props.onOpenFile?.()}>
          Open workspace…
        </button>
        <button class="ghost-btn" disabled={props.lookingHeadless} onClick={() => props.onOpenHeadless?.()}>
          {props.lookingHeadless ? "Looking…" : "Open headless workspace…"}
        </button>
        <p class="hint">
          Headless: what the Quarvel server runs with no client attached. A capture left by the CLI, or a window closed on a server it did not
          start.
        </p>
      </div>
    </div>
  );
}
