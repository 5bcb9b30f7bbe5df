// `window.__tileStats`: round trips, upload times and view-to-upload times of tiles.
import { firstFrame, tileRtt } from "../session/tiles";

const apply: number[] = [];
const total: number[] = [];
const push = (list: number[], v: number) => {
  list.push(v);
  if (list.length > 512) list.shift();
};

/** The first frame with data after the latest `hello`. */
export const markDataFrame = () => {
  if (firstFrame.hello >= 0 && firstFrame.frame < 0) firstFrame.frame = performance.now();
};

export const recordApply = (ms: number) => push(apply, ms);
export const recordTotal = (ms: number) => push(total, ms);

function summary(list: number[]) {
  const s = [...list].sort((a, b) => a - b);
  const at = (q: number) => (s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : 0);
  const r = (v: number) => Math.round(v * 100) / 100;
  return { count: s.length, median: r(at(0.5)), p95: r(at(0.95)), max: r(s.length ? s[s.length - 1] : 0) };
}

export function installTileStats(): void {
  (window as unknown as { __tileStats: unknown }).__tileStats = {
    rtt: tileRtt,
    firstFrame,
    apply,
    total,
    report: () => ({ rtt: summary(tileRtt), apply: summary(apply), total: summary(total) }),
    reset: () => {
      tileRtt.length = 0;
      apply.length = 0;
      total.length = 0;
    },
  };
}
