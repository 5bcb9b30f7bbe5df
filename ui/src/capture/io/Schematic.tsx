// The help pane's drawing: what wires one channel (stage, series resistor,
// pulls, pin), or the comparator of a differential pair.
import { Show } from "solid-js";
import { resistanceText, PULL_OHM, type ChannelIoCaps } from "./ioHelp";

/** Eight zigzags from (x1, y1) to (x2, y2), on a horizontal or vertical run. */
export function zigzag(x1: number, y1: number, x2: number, y2: number): string {
  const n = 8;
  const horizontal = y1 === y2;
  const len = horizontal ? x2 - x1 : y2 - y1;
  const pts = [`M ${x1} ${y1}`];
  for (let i = 0; i < n; i++) {
    const t = ((i + 0.5) / n) * len;
    const off = i % 2 === 0 ? 5 : -5;
    pts.push(horizontal ? `L ${x1 + t} ${y1 + off}` : `L ${x1 + off} ${y1 + t}`);
  }
  pts.push(`L ${x2} ${y2}`);
  return pts.join(" ");
}

type Pin = { label: string; color: string };

function PinBox(props: { x: number; y: number; pin: Pin }) {
  return (
    <>
      <rect x={props.x} y={props.y - 10} width="42" height="20" rx="6" class="sch-pin" />
      <text x={props.x + 21} y={props.y + 4} text-anchor="middle" class="sch-text" style={{ fill: props.pin.color }}>
        {props.pin.label}
      </text>
    </>
  );
}

function Ground(props: { x: number; y: number }) {
  return (
    <path
      d={`M ${props.x - 8} ${props.y} L ${props.x + 8} ${props.y} M ${props.x - 5} ${props.y + 3} L ${props.x + 5} ${props.y + 3} M ${props.x - 2} ${props.y + 6} L ${props.x + 2} ${props.y + 6}`}
      class="sch-wire"
    />
  );
}

const STAGE: Record<string, string[]> = { input: ["Input", "stage"], output: ["Generator"], open_drain: ["I/O", "stage"] };

export function ChannelSchematic(props: { dir: string; pull: string; caps: ChannelIoCaps; pin: Pin; supply: string }) {
  const reads = () => props.dir !== "output";
  const drives = () => props.dir !== "input";
  const series = () => props.caps.series_ohm > 0 && (drives() || props.caps.series_on_input);
  const groundOhm = () => (props.pull === "down" ? PULL_OHM : props.caps.input_impedance_ohm);
  const lines = () => STAGE[props.dir] ?? STAGE.input;
  const wireY = 75;
  const node = 150;
  return (
    <svg class="io-schematic" viewBox="0 0 230 150" width="230" height="150" role="img" aria-label="Schematic">
      <rect x="6" y="52" width="58" height="46" rx="3" class="sch-box" />
      <text x="35" y={lines().length === 1 ? 79 : 72} text-anchor="middle" class="sch-text">
        {lines()[0]}
      </text>
      <Show when={lines()[1]}>
        <text x="35" y="86" text-anchor="middle" class="sch-text">
          {lines()[1]}
        </text>
      </Show>
      <Show when={series()} fallback={<path d={`M 64 ${wireY} L 186 ${wireY}`} class="sch-wire" />}>
        <path d={`M 64 ${wireY} L 96 ${wireY}`} class="sch-wire" />
        <path d={zigzag(96, wireY, 128, wireY)} class="sch-wire" />
        <path d={`M 128 ${wireY} L 186 ${wireY}`} class="sch-wire" />
        <text x="112" y={wireY - 9} text-anchor="middle" class="sch-small">
          {resistanceText(props.caps.series_ohm)}
        </text>
      </Show>
      <Show when={reads()}>
        <path d={`M 76 ${wireY - 4} L 68 ${wireY} L 76 ${wireY + 4}`} class="sch-arrow" />
      </Show>
      <Show when={drives()}>
        <path d={`M 174 ${wireY - 4} L 182 ${wireY} L 174 ${wireY + 4}`} class="sch-arrow" />
      </Show>
      <circle cx={node} cy={wireY} r="2.5" class="sch-node" />
      <Show when={props.pull === "up"}>
        <path d={`M ${node} ${wireY} L ${node} 58`} class="sch-wire" />
        <path d={zigzag(node, 58, node, 26)} class="sch-wire" />
        <path d={`M ${node} 26 L ${node} 16 M ${node - 8} 16 L ${node + 8} 16`} class="sch-wire" />
        <text x={node + 10} y="14" class="sch-small">
          {props.supply}
        </text>
        <text x={node + 9} y="45" class="sch-small">
          {resistanceText(PULL_OHM)}
        </text>
      </Show>
      <path d={`M ${node} ${wireY} L ${node} 92`} class="sch-wire" />
      <path d={zigzag(node, 92, node, 124)} class="sch-wire" />
      <path d={`M ${node} 124 L ${node} 134`} class="sch-wire" />
      <Ground x={node} y={134} />
      <text x={node + 9} y="112" class="sch-small">
        {resistanceText(groundOhm())}
      </text>
      <PinBox x={186} y={wireY} pin={props.pin} />
    </svg>
  );
}

export function PairSchematic(props: { pull: string; caps: ChannelIoCaps; a: Pin; b: Pin }) {
  const ohm = () => resistanceText(props.pull === "down" ? PULL_OHM : props.caps.input_impedance_ohm);
  const branch = (x: number, y: number) => (
    <>
      <path d={`M ${x} ${y} L ${x} ${y + 8}`} class="sch-wire" />
      <path d={zigzag(x, y + 8, x, y + 32)} class="sch-wire" />
      <Ground x={x} y={y + 34} />
    </>
  );
  return (
    <svg class="io-schematic" viewBox="0 0 230 150" width="230" height="150" role="img" aria-label="Schematic">
      <rect x="6" y="52" width="58" height="36" rx="3" class="sch-box" />
      <text x="35" y="74" text-anchor="middle" class="sch-text">
        Sampling
      </text>
      <path d="M 64 70 L 84 70" class="sch-wire" />
      <path d="M 120 46 L 120 94 L 84 70 Z" class="sch-box" />
      <text x="112" y="60" class="sch-small">
        +
      </text>
      <text x="112" y="88" class="sch-small">
        −
      </text>
      <path d="M 120 56 L 186 56 M 120 84 L 135 84 L 135 110 L 186 110" class="sch-wire" />
      <circle cx="160" cy="56" r="2.5" class="sch-node" />
      <circle cx="160" cy="110" r="2.5" class="sch-node" />
      {branch(160, 56)}
      {branch(160, 110)}
      <text x="168" y="78" class="sch-small">
        {ohm()}
      </text>
      <PinBox x={186} y={56} pin={props.a} />
      <PinBox x={186} y={110} pin={props.b} />
    </svg>
  );
}
