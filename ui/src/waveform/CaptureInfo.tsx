// The capture info panel: what the shown acquisition was recorded with.
import { EscapeCloser } from "../shell/EscapeCloser";
import { For, Show } from "solid-js";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { formatFrequency, formatSamplesShort, formatTime } from "../format/quantity";
import { settings } from "../settings/settings";
import { adoptServerTrigger, defaultTriggerConfig } from "../viewmodel/triggerConfig";
import { captureTriggerText } from "../viewmodel/triggerTexts";

const EDGES: Record<string, string> = { rising: "rising edge", falling: "falling edge", dual: "both edges" };

function clockSource(v: WorkspaceView): string {
  const cs = v.conn.capture.captureSettings();
  const ch = cs.state_clock_channel === null ? undefined : v.conn.channels().find((c) => c.index === cs.state_clock_channel);
  if (!ch) return "external, channel unknown";
  const edge = cs.state_edge ? EDGES[cs.state_edge] : undefined;
  return ch.ch_label.replace(/ /g, "\u00a0") + (edge ? ", " + edge : "");
}

export function captureInfoRows(v: WorkspaceView): [string, string][] | null {
  const last = v.capture.lastSample[0]();
  if (!(last > 0)) return null;
  const c = v.conn;
  const rows: [string, string][] = [["Device", c.capture.deviceName]];
  if (c.capture.captureMode === "state") rows.push(["Clock source", clockSource(v)]);
  else {
    rows.push(["Sample rate", formatFrequency(c.capture.sampleRate, 4).replace(/Hz$/, "S/s")]);
    rows.push(["Resolution", formatTime(1 / c.capture.sampleRate, 4)]);
  }
  rows.push(["Requested", formatSamplesShort(c.capture.requestedSamples) + " samples"]);
  rows.push(["Captured", formatSamplesShort(last) + " samples"]);
  if (c.capture.captureMode !== "state") rows.push(["Duration", formatTime(last / c.capture.sampleRate, 4)]);
  // The trigger the capture ran with, as the server keeps it (none when it started at once).
  const t = c.capture.captureSettings().trigger;
  rows.push(["Mode", captureTriggerText(t ? adoptServerTrigger(defaultTriggerConfig(), t) : null)]);
  return rows;
}

export function CaptureInfo(props: { view: WorkspaceView; plotW: number; plotH: number }) {
  const v = props.view;
  const save = () => v.pushUiState(settings().dirtyOnView.get());
  const clampPos = (x: number, y: number, el: HTMLElement) => ({
    x: Math.min(Math.max(6, x), Math.max(6, props.plotW - el.offsetWidth - 6)),
    y: Math.min(Math.max(6, y), Math.max(6, props.plotH - el.offsetHeight - 6)),
  });
  let panel!: HTMLDivElement;
  let grab: { dx: number; dy: number } | null = null;
  return (
    <Show when={v.captureInfoOpen[0]()}>
      <div
        class="capture-info"
        ref={panel}
        style={{ left: `${v.captureInfoPos[0]().x}px`, top: `${v.captureInfoPos[0]().y}px` }}
        onPointerDown={(e) => e.stopPropagation()}
      >
        <EscapeCloser
          close={() => {
            v.captureInfoOpen[1](false);
            save();
          }}
        />
        <div
          class="capture-info-head"
          title="Drag to move"
          onPointerDown={(e) => {
            if ((e.target as HTMLElement).closest("button")) return;
            e.currentTarget.setPointerCapture(e.pointerId);
            const p = v.captureInfoPos[0]();
            grab = { dx: e.clientX - p.x, dy: e.clientY - p.y };
          }}
          onPointerMove={(e) => {
            if (grab) v.captureInfoPos[1](clampPos(e.clientX - grab.dx, e.clientY - grab.dy, panel));
          }}
          onPointerUp={() => {
            if (!grab) return;
            grab = null;
            save();
          }}
        >
          <span>Capture info</span>
          <button
            class="icon-btn"
            title="Close"
            onClick={() => {
              v.captureInfoOpen[1](false);
              save();
            }}
          >
            ✕
          </button>
        </div>
        <Show when={captureInfoRows(v)} fallback={<div class="capture-info-body hint">No acquisition yet.</div>}>
          {(rows) => (
            <table class="capture-info-body">
              <tbody>
                <For each={rows()}>
                  {([k, val]) => (
                    <tr>
                      <td class="hint">{k}</td>
                      <td>{val}</td>
                    </tr>
                  )}
                </For>
              </tbody>
            </table>
          )}
        </Show>
      </div>
    </Show>
  );
}
