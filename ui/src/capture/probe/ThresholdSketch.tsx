// A rising edge with the detection threshold drawn where it sits in the range.
import { millivolts, type ThresholdRange } from "./thresholdRange";

export function ThresholdSketch(props: { value: number; range: ThresholdRange }) {
  const top = 14;
  const bottom = 66;
  const y = () => {
    const r = props.range;
    const f = r.max > r.min ? (props.value - r.min) / (r.max - r.min) : 0.5;
    return bottom - Math.min(1, Math.max(0, f)) * (bottom - top);
  };
  return (
    <svg class="thr-sketch" viewBox="0 0 170 80" width="170" height="80" role="img" aria-label="Threshold">
      <path d={`M 8 ${bottom} L 50 ${bottom} L 74 ${top} L 120 ${top}`} class="thr-edge" fill="none" />
      <line x1="4" x2="124" y1={y()} y2={y()} class="thr-line" />
      <text x="126" y={top + 4} class="thr-label">
        Logic 1
      </text>
      <text x="126" y={bottom + 4} class="thr-label">
        Logic 0
      </text>
      <text x="126" y={y() + 4} class="thr-value">
        {`${millivolts(props.value)} mV`}
      </text>
    </svg>
  );
}
