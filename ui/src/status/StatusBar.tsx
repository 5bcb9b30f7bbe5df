// The status bar of the active tab: capture state, device, rate or clock,
// sample counts and what the pointer reads on the waveform.
import { For, Show, createMemo, createSignal } from "solid-js";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { CURSOR_FIELDS, settings, toggleCursorField } from "../settings/settings";
import { isDemoDevice } from "../shell/deviceLabels";
import { GENERATOR_KEY } from "../stores/keys";
import { serverAnswering } from "../control/liveness";
import { clockText, countText, rateText, readoutField, stateChip, type Edges } from "./statusTexts";
import "./status.css";
import { openSettingsAt } from "../shell/settingsLink";
import { createContextMenu } from "../kit/ContextMenu";

export function StatusBar(props: { view: WorkspaceView }) {
  const v = props.view;
  const conn = v.conn;
  const timing = () => {
    v.capture.dataVersion[0]();
    return conn.capture.captureMode !== "state";
  };
  const chip = () =>
    stateChip({
      state: v.capture.captureState[0](),
      detail: v.capture.stateDetail[0](),
      pretrig: v.capture.pretrigFill[0](),
      waitingWithData: v.capture.captureState[0]() === "waiting_trigger" && v.capture.hasData(),
      serverAnswering: serverAnswering(),
    });
  const clock = () => {
    const s = conn.capture.captureSettings();
    return { label: s.state_clock_channel === null ? null : v.rows.labelOf(s.state_clock_channel), edge: s.state_edge };
  };
  // Fields keep their last value while a transition or level is still being fetched.
  const last = new Map<string, string | null>();
  const readout = createMemo(() => {
    conn.data.transitionCounter();
    conn.data.levelCounter();
    const s = v.selection.hoverSample[0]();
    const key = v.selection.hoverChannel[0]();
    if (s === null || !v.capture.hasData()) return null;
    const rate = conn.capture.sampleRate;
    let pending = false;
    let level: number | null = null;
    let edges: Edges | null = null;
    if (key !== null) {
      const l = conn.data.levelAt(key, s);
      if (l === undefined) pending = true;
      else level = l;
      const a = conn.data.nextTransition(key, s + 1, -1);
      const b = typeof a === "number" ? conn.data.nextTransition(key, a, 1) : a;
      const c = typeof b === "number" ? conn.data.nextTransition(key, b, 1) : b;
      if (a === undefined || b === undefined || c === undefined) pending = true;
      else if (typeof a === "number" && typeof b === "number" && typeof c === "number") edges = { a, b, c };
    }
    const fields = settings().cursorFields.get();
    const sampleOn = fields.some((f) => f.id === "sample" && f.on);
    const ch = key === null ? null : conn.channels().find((c) => c.index === key % GENERATOR_KEY);
    const channelText = ch ? ch.ch_label + (ch.name !== ch.ch_label && ch.name !== ch.ch_label.replace(/^CH/, "Channel ") ? ` (${ch.name})` : "") : null;
    const out: { id: string; text: string; color?: string }[] = [];
    for (const f of fields) {
      if (!f.on) continue;
      const edgeField = ["level", "freq", "period", "pulse", "duty"].includes(f.id);
      let text = readoutField(f.id, { sample: s, rate, stateMode: !timing(), sampleOn, level, edges, channelText });
      if (edgeField && pending) text = last.get(f.id) ?? null;
      last.set(f.id, text);
      if (text !== null) out.push({ id: f.id, text, color: f.id === "channel" ? ch?.color : undefined });
    }
    return out;
  });
  const menu = createContextMenu();
  return (
    <div class="status-bar" onContextMenu={(e) => menu.open(e)}>
      <span class="sb-chip" title={chip().title} style={{ color: `var(${chip().color})` }}>
        <span class="sb-dot" classList={{ demo: isDemoDevice(conn.deviceId) }} style={{ background: `var(${chip().color})` }} />
        {chip().text}
      </span>
      <span class="sb-device">{conn.capture.deviceName}</span>
      <Show when={v.capture.hasData()}>
        <span class="sb-rate">{timing() ? rateText(conn.capture.sampleRate) : clockText(clock())}</span>
        <span class="sb-count">{countText("Requested: ", conn.capture.requestedSamples, conn.capture.sampleRate, timing())}</span>
        <span class="sb-count">{countText("Captured: ", v.capture.lastSample[0](), conn.capture.sampleRate, timing())}</span>
      </Show>
      <span class="sb-fill" />
      <Show when={readout()}>
        {(r) => (
          <span class="sb-readout" title="What the pointer reads. Right-click to choose the fields.">
            <Show when={r().length > 0} fallback={<span>·</span>}>
              <For each={r()}>{(f) => <span style={{ color: f.color }}>{f.text}</span>}</For>
            </Show>
          </span>
        )}
      </Show>
      <menu.Menu
        items={() => [
          ...settings()
            .cursorFields.get()
            .map((f) => ({
              label: CURSOR_FIELDS.find((c) => c.id === f.id)?.label ?? f.id,
              checked: f.on,
              keepOpen: true,
              action: () => settings().cursorFields.set(toggleCursorField(settings().cursorFields.get(), f.id)),
            })),
          { label: "Configure in Settings", separatorBefore: true, action: () => void openSettingsAt("appearance.cursorReadout") },
        ]}
      />
    </div>
  );
}
