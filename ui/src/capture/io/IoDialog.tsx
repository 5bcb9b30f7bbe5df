// The input/output dialog: direction and pull of each channel, differential
// pairs, and a help pane that draws and explains the selected channel's wiring.
import { For, Show, createMemo, createSignal, type JSX } from "solid-js";
import { CancelApply } from "../../kit/CancelApply";
import { DialogFrame } from "../../kit/DialogFrame";
import { useEscape } from "../../kit/useEscape";
import { directionProblem, mixedProblem, type Pair } from "./ioCheck";
import { helpText, supplyText, type ChannelIoCaps } from "./ioHelp";
import { enablePair, openIoDraft, setDir, setPulls, type IoDraft } from "./ioDraft";
import { ChannelSchematic, PairSchematic } from "./Schematic";
import "./io.css";

export type IoChannel = { label: string; color: string };

export type IoDialogProps = {
  channels: IoChannel[];
  caps: ChannelIoCaps;
  pairs: Pair[];
  operation: string;
  levels: number[];
  channelIo: string[];
  pulls: string[];
  differential: boolean[];
  onApply: (d: IoDraft) => void;
  onClose: () => void;
};

const PULLS = [
  { value: "up", label: "Pull-up", title: "Internal 10 kΩ pull-up" },
  { value: "down", label: "Pull-down", title: "Internal 10 kΩ pull-down" },
  { value: "none", label: "None", title: "No internal resistor" },
];

type Group = { kind: "single"; ch: number } | { kind: "pair"; index: number; pair: Pair };

export function IoDialog(props: IoDialogProps) {
  const n = props.channels.length;
  const [d, setD] = createSignal<IoDraft>(openIoDraft(n, props.channelIo, props.pulls, props.caps.pulls, props.pairs.length, props.differential));
  const [selected, setSelected] = createSignal<number>(0);
  const [help, setHelp] = createSignal(false);
  useEscape(() => (help() ? setHelp(false) : props.onClose()));
  const supply = supplyText(props.levels);
  const label = (i: number) => props.channels[i]?.label ?? `CH${i + 1}`;
  const groups = createMemo<Group[]>(() => {
    const out: Group[] = [];
    for (let i = 0; i < n; i++) {
      if (props.pairs.some((p) => p.second === i)) continue;
      const k = props.pairs.findIndex((p) => p.first === i);
      out.push(k >= 0 ? { kind: "pair", index: k, pair: props.pairs[k] } : { kind: "single", ch: i });
    }
    return out;
  });
  const pairOf = (ch: number) => props.pairs.findIndex((p, k) => d().differential[k] && (p.first === ch || p.second === ch));
  const generation = () => props.operation === "generation";
  const mixed = () =>
    mixedProblem({
      hasIo: true,
      openDrain: props.caps.open_drain,
      operation: props.operation,
      pairs: props.pairs,
      differential: d().differential,
      channelIo: d().dirs,
      labels: props.channels.map((c) => c.label),
    });
  const select = (ch: number) => {
    setSelected(ch);
    setHelp(true);
  };
  const dirOptions = () => [
    { value: "input", label: "Input" },
    { value: "output", label: "Push-pull output" },
    { value: "open_drain", label: props.operation === "mixed" ? "Open drain I/O" : "Open drain output" },
  ];
  const pullButtons = (chs: number[], offered: typeof PULLS): JSX.Element => (
    <span class="seg-group">
      <For each={offered}>
        {(p) => (
          <button
            class="seg"
            classList={{ marked: chs.every((c) => d().pulls[c] === p.value) }}
            title={p.title}
            onClick={(e) => {
              e.stopPropagation();
              setD(setPulls(d(), chs, p.value));
            }}
          >
            {p.label}
          </button>
        )}
      </For>
    </span>
  );
  const channelRow = (ch: number) => (
    <div class="io-row" classList={{ selected: selected() === ch }} data-channel={ch} onPointerDown={() => select(ch)}>
      <span class="io-label" style={{ color: props.channels[ch]?.color }}>
        {label(ch)}
      </span>
      <select
        class="io-dir"
        aria-label={`Direction of ${label(ch)}`}
        value={d().dirs[ch]}
        onPointerDown={(e) => e.stopPropagation()}
        onChange={(e) => setD(setDir(d(), ch, e.currentTarget.value))}
      >
        <For each={dirOptions()}>
          {(o) => {
            const problem = () => directionProblem(o.value, props.operation, props.caps.open_drain);
            return (
              <option value={o.value} title={problem() ?? undefined}>
                {problem() ? `${o.label} ⚠` : o.label}
              </option>
            );
          }}
        </For>
      </select>
      <Show when={props.caps.pulls}>{pullButtons([ch], PULLS)}</Show>
    </div>
  );
  const pairToggle = (g: Extract<Group, { kind: "pair" }>) => {
    const on = () => d().differential[g.index] === true;
    const [a, b] = [label(g.pair.first), label(g.pair.second)];
    return (
      <button
        class="seg io-diff"
        classList={{ marked: on() }}
        title={on() ? `Read ${a} and ${b} separately` : `Read ${a} and ${b} as one differential input`}
        onClick={() => setD(enablePair(d(), props.pairs, g.index, !on()))}
      >
        {`DIFF ${g.index + 1}`}
      </button>
    );
  };
  const pairRow = (g: Extract<Group, { kind: "pair" }>) => {
    const [a, b] = [g.pair.first, g.pair.second];
    return (
      <div class="io-row" classList={{ selected: selected() === a }} data-channel={a} onPointerDown={() => select(a)}>
        <span class="io-swatch" style={{ background: `linear-gradient(90deg, ${props.channels[a]?.color} 50%, ${props.channels[b]?.color} 50%)` }} />
        <span class="io-label">{`DIFF ${g.index + 1}`}</span>
        <span class="io-diff-text" title={generation() ? "A differential input reads: a generation drives nothing on it" : undefined}>
          {`Differential input, ${label(a)} − ${label(b)}`}
          {generation() ? " ⚠" : ""}
        </span>
        <Show when={props.caps.pulls}>{pullButtons([a, b], PULLS.slice(1))}</Show>
      </div>
    );
  };
  const helpTitle = () => {
    const k = pairOf(selected());
    return k >= 0 ? `DIFF ${k + 1}: ${label(props.pairs[k].first)} − ${label(props.pairs[k].second)}` : label(selected());
  };
  const helpBody = () => {
    const k = pairOf(selected());
    if (k >= 0) {
      const p = props.pairs[k];
      return {
        k,
        p,
        pull: d().pulls[p.first],
        text: helpText({ kind: "differential", a: label(p.first), b: label(p.second) }, d().pulls[p.first], props.caps, supply),
      };
    }
    const ch = selected();
    const dir = d().dirs[ch] as "input" | "output" | "open_drain";
    return { k, p: null, pull: d().pulls[ch], dir, text: helpText({ kind: dir }, d().pulls[ch], props.caps, supply) };
  };
  return (
    <DialogFrame
      title="Configure inputs / outputs"
      onClose={props.onClose}
      dialogClass="io-dialog"
      foot={
        <>
          <Show when={mixed()}>
            <span class="io-foot-warn">{"⚠ " + mixed()}</span>
          </Show>
          <CancelApply onApply={() => props.onApply(d())} onClose={props.onClose} />
        </>
      }
    >
      <div class="io-layout">
        <div class="io-table">
          <div class="io-head">
            <span>Channel</span>
            <span class="io-head-term">
              Termination
              <button class="icon-btn io-help-btn" title="Show what the termination wires, channel by channel" onClick={() => setHelp(!help())}>
                ?
              </button>
            </span>
          </div>
          <For each={groups()}>
            {(g) =>
              g.kind === "single" ? (
                <div class="io-group">
                  <Show when={props.pairs.length > 0}>
                    <span class="io-gap" />
                  </Show>
                  <div class="io-group-rows">{channelRow(g.ch)}</div>
                </div>
              ) : (
                <div class="io-group">
                  {pairToggle(g)}
                  <div class="io-group-rows">
                    <Show when={d().differential[g.index]} fallback={[channelRow(g.pair.first), channelRow(g.pair.second)]}>
                      {pairRow(g)}
                    </Show>
                  </div>
                </div>
              )
            }
          </For>
        </div>
        <Show when={help()}>
          <aside class="io-help">
            <div class="io-help-head">
              <span>{helpTitle()}</span>
              <button class="icon-btn" title="Close the help" onClick={() => setHelp(false)}>
                ×
              </button>
            </div>
            <Show
              when={helpBody().p}
              fallback={
                <ChannelSchematic
                  dir={helpBody().dir ?? "input"}
                  pull={helpBody().pull}
                  caps={props.caps}
                  supply={supply}
                  pin={{ label: label(selected()), color: props.channels[selected()]?.color ?? "" }}
                />
              }
            >
              {(p) => (
                <PairSchematic
                  pull={helpBody().pull}
                  caps={props.caps}
                  a={{ label: label(p().first), color: props.channels[p().first]?.color ?? "" }}
                  b={{ label: label(p().second), color: props.channels[p().second]?.color ?? "" }}
                />
              )}
            </Show>
            <p class="io-help-text">{helpBody().text}</p>
          </aside>
        </Show>
      </div>
    </DialogFrame>
  );
}
