// Shows the trigger editor of this tab when one is open on it.
import { Show } from "solid-js";
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import { closeTriggerEditor, editing } from "./editorHost";
import { TriggerEditor } from "./TriggerEditor";

export function TriggerEditorHost(props: { view: WorkspaceView }) {
  const mine = () => {
    const e = editing();
    return e && e.view === props.view ? e : null;
  };
  return (
    <Show when={mine()} keyed>
      {(e) => <TriggerEditor view={props.view} engine={e.engine} onClose={closeTriggerEditor} />}
    </Show>
  );
}
