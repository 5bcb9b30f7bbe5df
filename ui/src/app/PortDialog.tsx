// The least of the settings dialog that "Change the port" needs: the port of the server on this computer.
import { Show, createSignal } from "solid-js";
import { DialogFrame } from "../kit/DialogFrame";
import { useEscape } from "../kit/useEscape";
import { serverTarget, setServerTarget } from "../link/target";
import { settings } from "../settings/settings";

/** The typed port: clamped to 0..65535, 0 when empty or not a number. */
export const typedPort = (text: string) => {
  const n = Math.trunc(Number(text));
  return text.trim() === "" || !Number.isFinite(n) ? 0 : Math.min(65535, Math.max(0, n));
};

export function PortDialog(props: { suggested: number | null; blocked: string; owned: boolean; onClose: () => void; beforeSwitch: () => void }) {
  const current = serverTarget().port;
  const [port, setPort] = createSignal(props.suggested ?? settings().localServerPort.get());
  useEscape(() => props.onClose());
  const hint = () => {
    if (port() === current) return "";
    if (props.blocked)
      return `Port ${current} is taken by another program, which nothing here can stop. Quarvel starts its server on the new port instead. Applying reloads the client.`;
    if (props.owned)
      return "The server on this computer is restarted on the new port: Quarvel started it, and its workspaces go with it. Applying reloads the client.";
    return `A server Quarvel did not start is listening on port ${current}; it keeps running, and Quarvel starts its own on the new port. Applying reloads the client.`;
  };
  const valid = () => Number.isInteger(port()) && port() >= 1 && port() <= 65535 && port() !== current;
  return (
    <DialogFrame
      title="Settings"
      onClose={() => props.onClose()}
      foot={
        <button
          class="ok-btn"
          disabled={!valid()}
          onClick={() => {
            settings().localServerPort.set(port());
            props.beforeSwitch();
            void setServerTarget("", port());
          }}
        >
          Apply the new port…
        </button>
      }
    >
      <h3>This computer</h3>
      <label title="Port of the server on this computer">
        {"Port "}
        <input
          type="number"
          min="1"
          max="65535"
          placeholder="4911"
          value={port() === 0 ? "" : String(port())}
          onInput={(e) => setPort(typedPort(e.currentTarget.value))}
        />
      </label>
      <Show when={hint()}>
        <p class="hint">{hint()}</p>
      </Show>
    </DialogFrame>
  );
}
