// The filter cells the list views share: the time window, the duration, the
// sources and channels picks, the content text and the reset button.
import { Show } from "solid-js";
import type { ChannelDesc } from "../devices/profiles";
import { ColumnTextFilter } from "../kit/ColumnTextFilter";
import { PickFilter, type PickOption } from "../kit/PickFilter";
import { emptyFilterTexts, fieldInvalid, fieldTooltip, type FilterTexts } from "./filterTexts";

export type F = { texts: () => FilterTexts; set: (p: Partial<FilterTexts>) => void; empty: () => boolean };

const PLACEHOLDER = { from: "From…", to: "To…", dur: "Duration…" } as const;

export function TimeFilter(props: { f: F; field: "from" | "to" | "dur"; stateMode: boolean; primary?: boolean }) {
  return (
    <ColumnTextFilter
      primary={props.primary}
      value={props.f.texts()[props.field]}
      placeholder={PLACEHOLDER[props.field]}
      title={fieldTooltip(props.field, props.stateMode)}
      invalid={fieldInvalid(props.field, props.f.texts()[props.field], props.stateMode)}
      onChange={(t) => props.f.set({ [props.field]: t })}
    />
  );
}

export function ResetFilters(props: { f: F }) {
  return (
    <Show when={!props.f.empty()}>
      <button class="colf-reset" title="Clear every filter" onClick={() => props.f.set(emptyFilterTexts())}>
        ⨯
      </button>
    </Show>
  );
}

// The content filter is its view's search field: the search shortcut focuses it.
export function ContentFilter(props: { f: F }) {
  return <ColumnTextFilter primary value={props.f.texts().content} placeholder="Content…" onChange={(t) => props.f.set({ content: t })} />;
}

export function channelOptions(channels: ChannelDesc[]): PickOption<number>[] {
  return channels.map((c) => ({ value: c.index, label: `${c.ch_label} (${c.name})`, short: c.ch_label, color: c.color }));
}

export function ChannelsPick(props: { f: F; channels: ChannelDesc[] }) {
  return (
    <PickFilter
      selected={props.f.texts().channels}
      options={channelOptions(props.channels)}
      allLabel="All"
      clearLabel="All channels"
      onChange={(v) => props.f.set({ channels: v })}
    />
  );
}

export function SourcesPick(props: { f: F; decoders: { instance_id: number; name: string }[] }) {
  return (
    <PickFilter
      selected={props.f.texts().sources}
      options={props.decoders.map((d) => ({ value: d.instance_id, label: d.name }))}
      allLabel="All sources"
      onChange={(v) => props.f.set({ sources: v })}
    />
  );
}
