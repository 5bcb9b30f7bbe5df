// "Edit trigger": one tab per kind, each with its own fields, validation in the footer, copy and paste.
import { For, Show, createMemo, createSignal } from "solid-js";
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import { DialogFrame } from "../../kit/DialogFrame";
import { createContextMenu } from "../../kit/ContextMenu";
import { useEscape } from "../../kit/useEscape";
import { probePorts, triggerEngines } from "../../viewmodel/deviceConfig";
import { channelLabelOf } from "../setup/channelLabels";
import { probeAbsentOn } from "../setup/sections";
import { counterClock, longestTime, trigTiming } from "./counter";
import { DEFAULT_WIDTH_MAX, DEFAULT_WIDTH_MIN, draftsFrom, definitionOf, type Drafts, type EditorKind } from "./editorModel";
import { copyTrigger, triggerClip, type Engine } from "./editorHost";
import { dropText, fitTrigger } from "./fitPaste";
import { hasTimeConstraint } from "../../viewmodel/triggerTexts";
import { triggerProblems } from "./validate";
import { StepsGrid } from "./StepsGrid";
import { WidthField } from "./WidthField";

const KINDS: { kind: EditorKind; label: string }[] = [
  { kind: "none", label: "No trigger" },
  { kind: "edge", label: "Edge trigger" },
  { kind: "logic", label: "Logic change" },
  { kind: "pulse", label: "Pulse trigger" },
  { kind: "steps", label: "Multistep trigger" },
  { kind: "protocol", label: "Protocol trigger" },
  { kind: "ext", label: "External trigger" },
];

export function TriggerEditor(props: { view: WorkspaceView; engine: Engine; onClose: () => void }) {
  const v = props.view;
  const caps = () => v.conn.device.capabilities();
  const channels = () => v.conn.channels();
  const n = () => channels().length;
  const two = () => triggerEngines(caps()) === 2;
  const name = () => (two() ? props.engine : "");
  const hasTrigIn = () => caps().can_ext_trig_in;
  const edited = () => (props.engine === "A" ? v.triggerConfig[0]().trigA : v.triggerConfig[0]().trigB);
  const [kind, setKind] = createSignal<EditorKind>(edited().kind);
  const [drafts, setDrafts] = createSignal<Drafts>(draftsFrom(edited(), n()));
  const [pasteNote, setPasteNote] = createSignal<string | null>(null);
  const menu = createContextMenu();
  const patch = <K extends keyof Drafts>(k: K, p: Partial<Drafts[K]>) => setDrafts({ ...drafts(), [k]: { ...drafts()[k], ...p } });
  const current = createMemo(() => definitionOf(kind(), drafts()));
  const problems = () => (current() ? triggerProblems(current()!) : []);
  const timing = () => trigTiming(caps());
  const clock = () => counterClock(current() ? longestTime(current()!) : 0, timing());
  const stateMode = () => v.deviceConfig[0]().mode === "state";
  const label = (i: number) => channelLabelOf(v, i);
  const channelText = (i: number) => `${label(i)} (${v.rows.labelOf(i)})`;
  useEscape(() => (menu.shown() ? menu.close() : props.onClose()));

  const save = () => {
    const def = current();
    if (def) {
      const tc = v.triggerConfig[0]();
      v.triggerConfig[1](props.engine === "A" ? { ...tc, trigA: def } : { ...tc, trigB: def });
    }
    props.onClose();
  };
  const paste = () => {
    const c = triggerClip();
    if (!c) return;
    const r = fitTrigger(c, n(), hasTrigIn());
    if (!r.ok) return setPasteNote(r.reason);
    setPasteNote(r.dropped.length ? dropText(r.dropped, n()) : null);
    setKind(r.def.kind);
    if (r.def.kind !== "none") setDrafts({ ...drafts(), [r.def.kind]: draftsFrom(r.def, n())[r.def.kind] });
  };

  const ChannelSelect = (p: { value: number; onChange: (c: number) => void }) => (
    <select class="trig-channel" value={String(p.value)} onChange={(e) => p.onChange(Number(e.currentTarget.value))}>
      <For each={channels()}>
        {(c) => {
          const absent = probeAbsentOn(v, c.index);
          return (
            <option
              value={String(c.index)}
              title={absent !== null ? `No probe connected on ${absent || "that probe"}: a trigger on this channel would never fire` : undefined}
            >
              {channelText(c.index) + (absent !== null ? " ⚠" : "")}
            </option>
          );
        }}
      </For>
    </select>
  );
  const EdgeSelect = (p: { value: string; onChange: (e: "rising" | "falling") => void }) => (
    <select value={p.value} onChange={(e) => p.onChange(e.currentTarget.value as "rising" | "falling")}>
      <option value="rising">Rising</option>
      <option value="falling">Falling</option>
    </select>
  );

  return (
    <div onContextMenu={(e) => menu.open(e)}>
      <DialogFrame
        title={`Edit trigger ${name()}`.trimEnd()}
        onClose={props.onClose}
        dialogClass="trigger-editor"
        foot={
          <div class="trig-foot">
            <div class="trig-problems">
              <For each={problems()}>{(p) => <div class="hint-warn trig-problem">{p}</div>}</For>
              <Show when={stateMode() && current() && hasTimeConstraint(current()!)}>
                <div class="hint-warn">⚠ Time constraints are ignored in state mode: the device samples on the external clock and counts states, not time.</div>
              </Show>
              <Show when={pasteNote()}>
                <div class="hint-warn trig-paste-note">{pasteNote()}</div>
              </Show>
            </div>
            <button class="ghost-btn" onClick={props.onClose}>
              Cancel
            </button>
            <button class="ok-btn" disabled={problems().length > 0} onClick={save}>
              OK
            </button>
          </div>
        }
      >
        <div class="trig-tabs" role="tablist">
          <For each={KINDS.filter((k) => k.kind !== "ext" || hasTrigIn())}>
            {(k) => (
              <button role="tab" class="trig-tab" classList={{ active: kind() === k.kind }} data-kind={k.kind} onClick={() => setKind(k.kind)}>
                {k.label}
              </button>
            )}
          </For>
        </div>
        <div class="trig-body" data-kind={kind()}>
          <Show when={kind() === "none"}>
            <p class="hint">{`Trigger ${name() ? name() + " " : ""}is disabled: the capture starts immediately.`}</p>
          </Show>
          <Show when={kind() === "edge"}>
            <h4>Trigger on edge</h4>
            <label class="trig-row">
              <span>Trigger channel</span>
              <ChannelSelect value={drafts().edge.channel} onChange={(c) => patch("edge", { channel: c })} />
            </label>
            <label class="trig-row">
              <span>Edge polarity</span>
              <EdgeSelect value={drafts().edge.edge} onChange={(e) => patch("edge", { edge: e })} />
            </label>
          </Show>
          <Show when={kind() === "logic"}>
            <h4>Trigger on any logic change</h4>
            <LogicChannels view={v} chosen={drafts().logic.channels} text={channelText} onChange={(chs) => patch("logic", { channels: chs })} />
          </Show>
          <Show when={kind() === "pulse"}>
            <h4>Pulse trigger</h4>
            <label class="trig-row">
              <span>Trigger channel</span>
              <ChannelSelect value={drafts().pulse.channel} onChange={(c) => patch("pulse", { channel: c })} />
            </label>
            <label class="trig-row">
              <span>Pulse polarity</span>
              <select value={drafts().pulse.polarity} onChange={(e) => patch("pulse", { polarity: e.currentTarget.value as "high" | "low" })}>
                <option value="high">High (0-1-0)</option>
                <option value="low">Low (1-0-1)</option>
              </select>
            </label>
            {(() => {
              const crossed = () => {
                const p = drafts().pulse;
                return p.min_width !== null && p.max_width !== null && !(p.min_width < p.max_width);
              };
              return (
                <div class="trig-widths">
                  <WidthField
                    label="Minimum pulse width"
                    value={drafts().pulse.min_width}
                    fallback={DEFAULT_WIDTH_MIN}
                    invalid={crossed()}
                    clock={clock()}
                    timing={timing()}
                    onChange={(x) => patch("pulse", { min_width: x })}
                  />
                  <WidthField
                    label="Maximum pulse width"
                    value={drafts().pulse.max_width}
                    fallback={DEFAULT_WIDTH_MAX}
                    invalid={crossed()}
                    clock={clock()}
                    timing={timing()}
                    onChange={(x) => patch("pulse", { max_width: x })}
                  />
                </div>
              );
            })()}
          </Show>
          <Show when={kind() === "steps"}>
            <h4>Multistep trigger</h4>
            <p class="hint">Click a cell to cycle X, 0, 1, ↗, ↘. Use ⏱ between two steps to add a time constraint.</p>
            <StepsGrid view={v} steps={drafts().steps.steps} clock={clock()} timing={timing()} onChange={(steps) => patch("steps", { steps })} />
          </Show>
          <Show when={kind() === "protocol"}>
            <h4>Protocol trigger</h4>
            <p class="hint">
              Trigger on a protocol event (I2C address, UART byte…) decoded by a protocol script. No protocol is configured on this workspace yet.
            </p>
            <button class="ghost-btn" disabled title="Protocol scripts land in a later phase">
              + Add protocol
            </button>
          </Show>
          <Show when={kind() === "ext"}>
            <h4>External trigger</h4>
            <p class="hint">Connect a trigger source to the "TRIG IN" SMA connector, and select suitable parameters below:</p>
            <label class="trig-row">
              <span>External trigger polarity</span>
              <EdgeSelect value={drafts().ext.edge} onChange={(e) => patch("ext", { edge: e })} />
            </label>
            <label class="trig-row">
              <span>TRIG IN input impedance</span>
              <select value={drafts().ext.impedance} onChange={(e) => patch("ext", { impedance: e.currentTarget.value as "100k" | "50ohm" })}>
                <option value="100k">100 kΩ (default)</option>
                <option value="50ohm">50 Ω</option>
              </select>
            </label>
          </Show>
        </div>
      </DialogFrame>
      <menu.Menu
        items={() => [
          {
            label: "Copy trigger configuration",
            disabled: current() === null,
            action: () => current() && copyTrigger({ def: current()!, labels: Object.fromEntries(channels().map((c) => [c.index, label(c.index)])) }),
          },
          { label: "Paste trigger configuration", disabled: triggerClip() === null, action: paste },
        ]}
      />
    </div>
  );
}

function LogicChannels(props: { view: WorkspaceView; chosen: number[]; text: (i: number) => string; onChange: (chs: number[]) => void }) {
  const v = props.view;
  const all = () => v.conn.channels().map((c) => c.index);
  const ports = () => probePorts(v.conn.device.capabilities());
  const has = (c: number) => props.chosen.includes(c);
  const toggle = (chs: number[], on: boolean) => {
    const rest = props.chosen.filter((c) => !chs.includes(c));
    props.onChange(on ? [...rest, ...chs].sort((a, b) => a - b) : rest);
  };
  const Box = (p: { c: number }) => (
    <label class="field check logic-ch">
      <input type="checkbox" checked={has(p.c)} onChange={(e) => toggle([p.c], e.currentTarget.checked)} />
      <span>{props.text(p.c)}</span>
    </label>
  );
  const groups = () => {
    const n = all().length;
    const P = ports().length;
    if (P < 2) return null;
    const per = Math.ceil(n / P);
    return ports().map((name, i) => ({ name, chs: all().slice(i * per, i === P - 1 ? n : Math.min(n, (i + 1) * per)) }));
  };
  return (
    <div class="logic-channels">
      <label class="field check logic-all">
        <input type="checkbox" checked={all().length > 0 && all().every(has)} onChange={(e) => props.onChange(e.currentTarget.checked ? [...all()] : [])} />
        <span>All channels</span>
      </label>
      <Show when={groups()} fallback={<For each={all()}>{(c) => <Box c={c} />}</For>}>
        {(gs) => (
          <For each={gs()}>
            {(g) => (
              <div class="logic-group">
                <label class="field check logic-port">
                  <input type="checkbox" checked={g.chs.length > 0 && g.chs.every(has)} onChange={(e) => toggle(g.chs, e.currentTarget.checked)} />
                  <span>{g.name}</span>
                  <span class="probe-badge" />
                </label>
                <For each={g.chs}>{(c) => <Box c={c} />}</For>
              </div>
            )}
          </For>
        )}
      </Show>
    </div>
  );
}
