// Measure lanes under a channel's signal band: each measure (and the one
// being placed or moved) takes the lowest free slot among those overlapping it.

export type LaneKey = number | "pending";
export type LaneBox = { key: LaneKey; channel: number; a: number; b: number; height: number };
export type Lane = LaneBox & { y: number };

export const LANE_GAP = 3;
const LINE_H = 13;

/** A lane's height for its lines of values (at least one). */
export const laneHeight = (lines: number): number => Math.max(1, lines) * LINE_H + 8;

/** Lays out the boxes per channel, sorted by start then end; y is relative to the lanes' top. */
export function measureLanes(boxes: LaneBox[]): Lane[] {
  const byChannel = new Map<number, LaneBox[]>();
  for (const b of boxes) {
    const list = byChannel.get(b.channel);
    if (list) list.push(b);
    else byChannel.set(b.channel, [b]);
  }
  const out: Lane[] = [];
  for (const list of byChannel.values()) {
    const placed: Lane[] = [];
    for (const box of [...list].sort((p, q) => p.a - q.a || p.b - q.b)) {
      const near = placed.filter((l) => (box.a < l.b && l.a < box.b) || box.a === l.a);
      const free = (y: number) => near.every((l) => y + box.height <= l.y || y >= l.y + l.height);
      const ys = [LANE_GAP, ...near.map((l) => l.y + l.height + LANE_GAP)].sort((p, q) => p - q);
      const lane = { ...box, y: ys.find(free) ?? LANE_GAP };
      placed.push(lane);
      out.push(lane);
    }
  }
  return out;
}

/** The lane area below each channel's band: its lowest lane's bottom and a gap (channels without lanes are absent). */
export function laneAreas(lanes: Lane[]): Map<number, number> {
  const out = new Map<number, number>();
  for (const l of lanes) out.set(l.channel, Math.max(out.get(l.channel) ?? 0, l.y + l.height + LANE_GAP));
  return out;
}

/** The lane of a channel holding a point: y below the signal band, a sample between its ends. */
export function laneAt(lanes: Lane[], channel: number, y: number, sample: number): LaneKey | null {
  const l = lanes.find((k) => k.channel === channel && y >= k.y && y < k.y + k.height && sample >= k.a && sample <= k.b);
  return l ? l.key : null;
}
