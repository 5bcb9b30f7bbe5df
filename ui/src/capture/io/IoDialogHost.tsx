// The input/output dialog of a tab, fed from and applied to its settings.
import { Show } from "solid-js";
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import type { InputSettingsAccess } from "../probe/inputSettings";
import { editorState } from "./editorState";
import { channelLooks, ioCapsOf, pairsOf } from "./ioInputs";
import { IoDialog } from "./IoDialog";

export function IoDialogHost(props: { view: WorkspaceView; access: InputSettingsAccess }) {
  const v = props.view;
  const [open, setOpen] = editorState(v).io;
  return (
    <Show when={open() && ioCapsOf(v)}>
      {(caps) => {
        const s = props.access.get();
        return (
          <IoDialog
            channels={channelLooks(v)}
            caps={caps()}
            pairs={pairsOf(v)}
            operation={s.operation}
            levels={s.logicLevels}
            channelIo={s.channelIo}
            pulls={s.pulls}
            differential={s.differential}
            onApply={(d) =>
              props.access.set({
                ...props.access.get(),
                channelIo: d.dirs,
                pulls: caps().pulls ? d.pulls : props.access.get().pulls,
                differential: d.differential,
              })
            }
            onClose={() => setOpen(false)}
          />
        );
      }}
    </Show>
  );
}
