// "File system access": a script asks to create or modify files.
import { Show, createSignal } from "solid-js";
import { DialogFrame } from "../kit/DialogFrame";
import { useEscape } from "../kit/useEscape";
import type { ControlConnection, FileAccessRequest } from "../control/control";

export function FileAccessDialog(props: { control: ControlConnection; request: FileAccessRequest }) {
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);
  const name = () => {
    const n = props.control.scripts().find((s) => s.file_name === props.request.file_name)?.name;
    return typeof n === "string" && n ? n : props.request.file_name;
  };
  const decline = () => !busy() && props.control.declineFileAccess(props.request.file_name);
  useEscape(decline);
  const allow = async () => {
    setBusy(true);
    setError(await props.control.allowFileAccess(props.request.file_name));
    setBusy(false);
  };
  return (
    <DialogFrame
      title="File system access"
      narrow
      foot={
        <>
          <button class="ghost-btn" disabled={busy()} onClick={decline}>
            Don't allow
          </button>
          <button class="ok-btn" disabled={busy()} onClick={() => void allow()}>
            Allow
          </button>
        </>
      }
    >
      <p>
        {"The script "}
        <b>{name()}</b>
        {" needs direct file system access to create or modify files. It tried to open:"}
      </p>
      <p class="mono-path">{props.request.path}</p>
      <p>Do you want to allow it? It can be withdrawn at any time in the script manager.</p>
      <Show when={error()}>
        <p class="hint-warn" style={{ "white-space": "pre-wrap" }}>
          {error()}
        </p>
      </Show>
    </DialogFrame>
  );
}
