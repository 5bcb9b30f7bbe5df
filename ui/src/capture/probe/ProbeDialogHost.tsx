// The probe dialog of the port a tab asked for, fed from and applied to the tab's settings.
import { Show } from "solid-js";
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import type { InputSettingsAccess } from "./inputSettings";
import { detectedProbes } from "./detectedProbes";
import { applyProbe } from "./applyProbe";
import { initialModel } from "./probeDraft";
import { configuredOf, detectedOf, portChannelLooks, portNames, portThresholds, thresholdRange } from "./probePorts";
import { CHANNELS_PER_PORT } from "./probeModels";
import { ProbeDialog } from "./ProbeDialog";
import { editorState } from "../io/editorState";

export function ProbeDialogHost(props: { view: WorkspaceView; access: InputSettingsAccess }) {
  const v = props.view;
  const [open, setOpen] = editorState(v).probe;
  return (
    <Show when={open()} keyed>
      {(o) => {
        const s = props.access.get();
        const range = thresholdRange(v);
        const common = s.logicLevels[o.port] ?? range.min;
        const detected = detectedOf(v, o.port);
        return (
          <ProbeDialog
            portName={portNames(v)[o.port] ?? `Port ${o.port + 1}`}
            detected={detected}
            detects={detectedProbes(v.conn.deviceId) !== null}
            model={initialModel(configuredOf(v, o.port), detected, o.detectedFirst)}
            channels={portChannelLooks(v, o.port)}
            range={range}
            common={common}
            thresholds={portThresholds(s.channelThresholds, common, o.port)}
            pulls={Array.from({ length: CHANNELS_PER_PORT }, (_, k) => s.pulls[o.port * CHANNELS_PER_PORT + k])}
            onApply={(r) => {
              props.access.set(applyProbe(props.access.get(), o.port, r));
              v.probeModels[1]({ ...v.probeModels[0](), [String(o.port)]: r.model });
              v.pushUiState(false);
            }}
            onClose={() => setOpen(null)}
          />
        );
      }}
    </Show>
  );
}
