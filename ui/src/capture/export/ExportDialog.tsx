// The CSV export dialog: what to write, which channels or protocols, the
// separator and decimal format, and the window between two markers.
import { For, Show, createSignal } from "solid-js";
import { DialogFrame } from "../../kit/DialogFrame";
import { useEscape } from "../../kit/useEscape";
import { formatSampleCount, formatTime } from "../../format/quantity";
import {
  DECIMAL_FORMATS,
  EXPORT_SOURCES,
  SEPARATORS,
  buildExportOptions,
  canExport,
  chooseAll,
  chosenOf,
  initialDraft,
  isChosen,
  rowsText,
  toggleChoice,
  type ExportDraft,
  type ExportOptions,
} from "./exportOptions";
import "./export.css";

export type ExportSubject = {
  channels: { index: number; label: string }[];
  instances: { id: number; name: string }[];
  markers: { id: number; label: string; sample: number }[];
  sampleRate: number;
  stateMode: boolean;
};

export function ExportDialog(props: {
  subject: ExportSubject;
  pickPath: () => Promise<string | null>;
  onExport: (path: string, options: ExportOptions) => void;
  onClose: () => void;
}) {
  const [d, setD] = createSignal<ExportDraft>(initialDraft());
  const [saving, setSaving] = createSignal(false);
  useEscape(
    () => props.onClose(),
    () => !saving(),
  );
  const patch = (p: Partial<ExportDraft>) => setD({ ...d(), ...p });
  const channelIds = () => props.subject.channels.map((c) => c.index);
  const instanceIds = () => props.subject.instances.map((i) => i.id);
  const markerText = (m: { label: string; sample: number }) =>
    `${m.label} · ${props.subject.stateMode ? formatSampleCount(m.sample) : formatTime(m.sample / (props.subject.sampleRate > 0 ? props.subject.sampleRate : 1))}`;
  const onSamples = () => d().source === "samples";
  const items = () =>
    onSamples() ? props.subject.channels.map((c) => ({ id: c.index, label: c.label })) : props.subject.instances.map((i) => ({ id: i.id, label: i.name }));
  const choice = () => (onSamples() ? d().channels : d().instances);
  const setChoice = (c: ExportDraft["channels"]) => patch(onSamples() ? { channels: c } : { instances: c });
  const allIds = () => (onSamples() ? channelIds() : instanceIds());
  const chosenCount = () => chosenOf(choice(), allIds()).length;
  const markerValue = (v: string) => (v === "" ? null : Number(v));
  const exportNow = async () => {
    setSaving(true);
    const path = await props.pickPath();
    setSaving(false);
    if (!path) return;
    props.onExport(path, buildExportOptions(d(), channelIds(), instanceIds()));
    props.onClose();
  };
  return (
    <DialogFrame
      title="Export to CSV"
      onClose={props.onClose}
      dialogClass="export-dialog"
      foot={
        <>
          <button class="ghost-btn" onClick={() => props.onClose()}>
            Cancel
          </button>
          <button class="ok-btn" disabled={!canExport(d(), channelIds(), instanceIds()) || saving()} onClick={() => void exportNow()}>
            Export…
          </button>
        </>
      }
    >
      <div class="ex-format">
        <label>
          Separator
          <select aria-label="Separator" value={d().separator} onChange={(e) => patch({ separator: e.currentTarget.value })}>
            <For each={SEPARATORS}>{(s) => <option value={s.value}>{s.label}</option>}</For>
          </select>
        </label>
        <label>
          Decimal format
          <select
            aria-label="Decimal format"
            value={d().decimalComma ? "comma" : "point"}
            onChange={(e) => patch({ decimalComma: e.currentTarget.value === "comma" })}
          >
            <For each={DECIMAL_FORMATS}>{(f) => <option value={f.comma ? "comma" : "point"}>{f.label}</option>}</For>
          </select>
        </label>
        <label>
          From
          <select aria-label="From" value={d().fromMarker ?? ""} onChange={(e) => patch({ fromMarker: markerValue(e.currentTarget.value) })}>
            <option value="">Start of acquisition</option>
            <For each={props.subject.markers}>{(m) => <option value={m.id}>{markerText(m)}</option>}</For>
          </select>
        </label>
        <label>
          To
          <select aria-label="To" value={d().toMarker ?? ""} onChange={(e) => patch({ toMarker: markerValue(e.currentTarget.value) })}>
            <option value="">End of acquisition</option>
            <For each={props.subject.markers}>{(m) => <option value={m.id}>{markerText(m)}</option>}</For>
          </select>
        </label>
      </div>
      <h4 class="ex-title">Data to export</h4>
      <div class="ex-sources">
        <For each={EXPORT_SOURCES}>
          {(s) => (
            <button class="ex-source" classList={{ marked: d().source === s.source }} data-source={s.source} onClick={() => patch({ source: s.source })}>
              <span class="ex-source-label">{s.label}</span>
              <span class="ex-source-hint">{s.hint}</span>
            </button>
          )}
        </For>
      </div>
      <div class="ex-pane">
        <div class="ex-pane-title">{EXPORT_SOURCES.find((s) => s.source === d().source)?.label}</div>
        <p class="hint">{rowsText(d().source, props.subject.stateMode)}</p>
        <Show
          when={items().length > 0}
          fallback={<p class="ex-empty">{onSamples() ? "This workspace has no channel." : "No protocol is attached to this workspace."}</p>}
        >
          <label class="ex-all">
            <input type="checkbox" checked={chosenCount() === allIds().length} onChange={(e) => setChoice(chooseAll(e.currentTarget.checked))} />
            Select all
            <span class="hint">{`${chosenCount()} of ${allIds().length}`}</span>
          </label>
          <div class="ex-list">
            <For each={items()}>
              {(it) => (
                <label class="ex-item">
                  <input type="checkbox" checked={isChosen(choice(), it.id)} onChange={() => setChoice(toggleChoice(choice(), it.id, allIds()))} />
                  {it.label}
                </label>
              )}
            </For>
          </div>
        </Show>
      </div>
    </DialogFrame>
  );
}
