// "Choose a server": listed remote servers that answered at start-up.
import { For, createSignal } from "solid-js";
import { DialogFrame } from "../kit/DialogFrame";
import { useEscape } from "../kit/useEscape";
import { addressText, setServerTarget } from "../link/target";
import { settings, type RemoteServer } from "../settings/settings";

export function ChooseServerDialog(props: { servers: RemoteServer[]; onDone: () => void; beforeSwitch?: () => void }) {
  const [pick, setPick] = createSignal<string | null>(props.servers[0]?.id ?? null);
  const [again, setAgain] = createSignal(settings().pickServerAtStartup.get());
  const keepChoice = () => {
    if (again() !== settings().pickServerAtStartup.get()) settings().pickServerAtStartup.set(again());
  };
  const stay = () => {
    keepChoice();
    props.onDone();
  };
  useEscape(stay);
  const n = props.servers.length;
  return (
    <DialogFrame
      title="Choose a server"
      onClose={stay}
      foot={
        <>
          <button class="ghost-btn" onClick={stay}>
            Stay on this computer
          </button>
          <button
            class="ok-btn"
            disabled={pick() === null}
            onClick={() => {
              const s = props.servers.find((x) => x.id === pick());
              if (!s) return;
              keepChoice();
              props.onDone();
              props.beforeSwitch?.();
              void setServerTarget(s.host, s.port);
            }}
          >
            Connect
          </button>
        </>
      }
    >
      <p>
        {n === 1 ? "A Quarvel server from your list answers" : `${n} Quarvel servers from your list answer`}
        {". This window can use one of them instead of the server on this computer. The choice holds until it is changed under "}
        <i>Settings ▸ Server</i>.
      </p>
      <For each={props.servers}>
        {(s) => (
          <label class="server-pick-row">
            <input type="radio" name="server-pick" checked={pick() === s.id} onChange={() => setPick(s.id)} />
            <span>{s.name || s.host}</span> <span class="hint">{addressText({ host: s.host, port: s.port })}</span>
          </label>
        )}
      </For>
      <label>
        <input type="checkbox" checked={again()} onChange={(e) => setAgain(e.currentTarget.checked)} /> Look for these servers at every start-up
      </label>
    </DialogFrame>
  );
}
