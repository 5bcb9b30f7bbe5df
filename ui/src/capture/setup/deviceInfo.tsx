// The card's entry to the device information dialog.
import { Show, createSignal } from "solid-js";
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import { deviceInfoDialog } from "./sections";

export function DeviceInfoButton(props: { view: WorkspaceView }) {
  const [open, setOpen] = createSignal(false);
  return (
    <>
      <button
        class="ghost-btn dc-info"
        title="Versions, temperatures and health of this tab's device"
        disabled={deviceInfoDialog() === null}
        onClick={() => setOpen(true)}
      >
        Device info…
      </button>
      <Show when={open() && deviceInfoDialog()}>{(d) => d()(props.view, () => setOpen(false))}</Show>
    </>
  );
}
