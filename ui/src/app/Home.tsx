// The least home page the root needs: open a demo device.
import { For } from "solid-js";
import { PROFILES } from "../devices/profiles";
import { sortByUse } from "../settings/history";

export function Home(props: { onOpen: (deviceId: string) => void }) {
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
    </div>
  );
}
