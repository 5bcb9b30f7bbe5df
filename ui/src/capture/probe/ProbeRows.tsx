// The "Probes configuration" rows of the Device card: one per probe port, with
// its badge, its model button, and copy and paste on a right click.
import { For, Show, createEffect, createSignal, on } from "solid-js";
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import { createContextMenu } from "../../kit/ContextMenu";
import { showMessage } from "../../shell/notice";
import type { InputSettingsAccess } from "./inputSettings";
import { detectedProbes } from "./detectedProbes";
import { CHANNELS_PER_PORT, probeModel } from "./probeModels";
import { adoptDetected, applyProbe } from "./applyProbe";
import { copyProbe, pasteOnto, probeClipboard } from "./probeClipboard";
import { configuredOf, detectedOf, portModel, portNames, portThresholds, thresholdRange } from "./probePorts";
import { unknownProbeText } from "./startCheck";
import { ProbeBadge } from "./ProbeBadge";
import { editorState } from "../io/editorState";
import "./probe.css";

/** Opens the probe dialog of a port; a probe the page does not know gets the notice instead. */
export function openProbeEditor(view: WorkspaceView, port: number, detectedFirst = false): void {
  const det = detectedOf(view, port);
  if (det && !probeModel(det)) {
    showMessage("Cannot configure this probe", unknownProbeText(portNames(view)[port] ?? `Port ${port + 1}`));
    return;
  }
  editorState(view).probe[1]({ port, detectedFirst });
}

export function ProbeRows(props: { view: WorkspaceView; access: InputSettingsAccess }) {
  const v = props.view;
  const menu = createContextMenu<number>();
  const names = () => portNames(v);
  const detects = () => detectedProbes(v.conn.deviceId) !== null;
  const badges = () => {
    const groups = v.conn.device.capabilities().logic_level_groups;
    return Array.isArray(groups) && groups.length === names().length;
  };
  createEffect(
    on(
      () => JSON.stringify(detectedProbes(v.conn.deviceId) ?? []),
      () => {
        const det = detectedProbes(v.conn.deviceId) ?? [];
        const next = adoptDetected(v.probeModels[0](), det, (m) => !!probeModel(m));
        if (next !== v.probeModels[0]()) v.probeModels[1](next);
      },
    ),
  );
  const copy = (port: number) => {
    const s = props.access.get();
    const common = s.logicLevels[port] ?? thresholdRange(v).min;
    const pulls = Array.from({ length: CHANNELS_PER_PORT }, (_, k) => s.pulls[port * CHANNELS_PER_PORT + k] ?? "down");
    copyProbe({ model: portModel(v, port) ?? "Q710", thresholds: portThresholds(s.channelThresholds, common, port), pulls });
  };
  const paste = (port: number) => {
    const c = probeClipboard();
    if (!c) return;
    const model = portModel(v, port) ?? "Q710";
    const p = pasteOnto(c, model, CHANNELS_PER_PORT, thresholdRange(v));
    props.access.set(applyProbe(props.access.get(), port, { model, common: p.thresholds[0], thresholds: p.thresholds, pulls: p.pulls }));
    v.probeModels[1]({ ...v.probeModels[0](), [String(port)]: model });
    v.pushUiState(false);
  };
  return (
    <div class="probe-rows">
      <For each={names()}>
        {(name, p) => (
          <div class="probe-port-row" data-port={p()} onContextMenu={(e) => menu.open(e, p())}>
            <Show when={badges()}>
              <ProbeBadge absent={detects() && !detectedOf(v, p())} />
            </Show>
            <span class="probe-port-name">{name}</span>
            <button class="editor-btn" onClick={() => openProbeEditor(v, p())}>
              {configuredOf(v, p()) ?? (detectedOf(v, p()) ? "Unknown probe" : "Configure…")}
            </button>
          </div>
        )}
      </For>
      <menu.Menu
        items={(port) => [
          { label: "Copy configuration", action: () => copy(port), disabled: !portModel(v, port) },
          { label: "Paste configuration", action: () => paste(port), disabled: !probeClipboard() },
        ]}
      />
    </div>
  );
}
