// One row drag from press to landing: the click-or-drag decision, gathering the
// selected rows, the carried block following the pointer, reordering, autoscroll
// and the row motion (glide or snap) that the waveform draws from.
import { createSignal } from "solid-js";
import { RowGlide, type Hold } from "./rowGlide";
import { DRAG_START_PX, autoscrollStep, bandOf, bandRange, blockLimits, carriedRows, passedNeighbours, type Band, type Bands } from "./rowDrag";

/** What a drag needs of the waveform and its view. */
export type RowDragHost = {
  /** Displayed rows, with their layout tops and heights (pinned rows unscrolled). */
  rows(): string[];
  tops(): number[];
  heights(): number[];
  contentH(): number;
  pinnedCount(): number;
  /** Height of the rows area (between the ruler and the bottom strip). */
  viewH(): number;
  scroll(): number;
  setScroll(top: number): void;
  maxScroll(): number;
  selected(): string[];
  /** Makes the row the only selection. */
  select(key: string): void;
  groupRows(keys: string[], anchor: string): void;
  moveRow(key: string, target: string, after: boolean): void;
  /** Called once a drag that changed the order has ended. */
  reordered(): void;
  motion(): "glide" | "snap";
  /** Asks for a frame; the frame calls `step`. */
  frame(): void;
};

type Press = { key: string; y0: number };
type Carry = {
  keys: string[];
  grabbed: string;
  band: Band;
  /** Pointer position in the rows area (screen pixels). */
  y: number;
  /** Pointer minus the grabbed row's top at the press, in layout pixels. */
  grabOffset: number;
  /** Last block top, for the direction of travel. */
  lastTop: number;
  moved: boolean;
};

export class RowDrag {
  readonly glide = new RowGlide();
  private press: Press | null = null;
  private carry: Carry | null = null;
  /** Rows drawn over the others: carried now, or landing after the release. */
  private readonly lifted = createSignal<{ keys: string[]; holding: boolean } | null>(null, { equals: false });
  /** Bumped every frame the rows move, so readers of `topOf` update. */
  private readonly tick = createSignal(0);

  constructor(private readonly host: RowDragHost) {}

  private bands(list = this.host.rows()): Bands {
    const pinned = this.host.pinnedCount();
    const gen = list.findIndex((k) => k.startsWith("gen:"));
    return { pinnedCount: pinned, genFrom: gen < 0 ? list.length : Math.max(gen, pinned), count: list.length };
  }

  /** Layout position of a pointer at `y` in the rows area for rows of `band`. */
  private layoutY(y: number, band: Band): number {
    return band === "pinned" ? y : y + this.host.scroll();
  }

  /** Shown top of a row, or undefined when it sits at its layout place. */
  topOf(key: string): number | undefined {
    this.tick[0]();
    return this.glide.topOf(key);
  }

  /** The carried rows (or the landing ones) and whether the pointer still holds them. */
  lift(): { keys: string[]; holding: boolean } | null {
    return this.lifted[0]();
  }

  /** Index range of the lifted rows in the displayed list, or null. */
  liftRange(list: string[]): { from: number; count: number } | null {
    const l = this.lifted[0]();
    if (!l || !l.keys.length) return null;
    const idx = l.keys.map((k) => list.indexOf(k));
    if (idx.some((i) => i < 0)) return null;
    return { from: Math.min(...idx), count: idx.length };
  }

  /** A left press on a row header (not on its controls), at `y` in the rows area. */
  down(key: string, y: number): void {
    this.press = { key, y0: y };
    this.carry = null;
  }

  /** Pointer moved to `y` in the rows area while pressed. Returns whether a drag runs. */
  move(y: number, now: number): boolean {
    if (this.carry) {
      this.carry.y = y;
      this.update();
      this.host.frame();
      return true;
    }
    const p = this.press;
    if (!p || Math.abs(y - p.y0) <= DRAG_START_PX) return false;
    this.start(p, y, now);
    return this.carry !== null;
  }

  /** The press ended. Returns whether it was a drag (so it is not a click). */
  up(): boolean {
    this.press = null;
    const c = this.carry;
    if (!c) return false;
    this.carry = null;
    this.lifted[1]({ keys: c.keys, holding: false });
    if (c.moved) this.host.reordered();
    this.host.frame();
    return true;
  }

  private start(p: Press, y: number, now: number): void {
    const h = this.host;
    let list = h.rows();
    const i = list.indexOf(p.key);
    if (i < 0) {
      this.press = null;
      return;
    }
    if (!h.selected().includes(p.key)) h.select(p.key);
    const band = bandOf(i, this.bands(list));
    // Where the rows are shown now, before gathering moves them in the layout.
    const tops = h.tops();
    const shown = new Map(list.map((k, j) => [k, this.glide.topOf(k) ?? tops[j]]));
    this.glide.seed(shown, now);
    const keys = carriedRows(list, h.selected(), p.key, this.bands(list));
    let moved = false;
    if (keys.length > 1) {
      const before = list.join("\n");
      h.groupRows(keys, p.key);
      list = h.rows();
      moved = list.join("\n") !== before;
    }
    const grabTop = shown.get(p.key)!;
    const c: Carry = { keys, grabbed: p.key, band, y: p.y0, grabOffset: this.layoutY(p.y0, band) - grabTop, lastTop: NaN, moved };
    this.carry = c;
    this.lifted[1]({ keys, holding: true });
    // The block where it was grabbed, then where the pointer is now: the direction of travel.
    this.update();
    c.y = y;
    this.update();
    this.host.frame();
  }

  /** The block's top from the pointer, limited to its band and the visible rows. */
  private blockTop(c: Carry, list: string[]): { top: number; from: number } | null {
    const h = this.host;
    const idx = c.keys.map((k) => list.indexOf(k));
    const from = Math.min(...idx);
    if (idx.some((j) => j < 0) || Math.max(...idx) - from + 1 !== c.keys.length) return null;
    const hs = h.heights();
    let blockH = 0;
    let before = 0;
    for (let j = from; j < from + c.keys.length; j++) {
      if (list[j] === c.grabbed) before = blockH;
      blockH += hs[j];
    }
    const want = this.layoutY(c.y, c.band) - c.grabOffset - before;
    const [lo, hi] = blockLimits(c.band, this.bands(list), { tops: h.tops(), heights: hs, contentH: h.contentH() }, blockH, h.scroll(), h.viewH());
    return { top: Math.min(hi, Math.max(lo, want)), from };
  }

  /** Follows the pointer: reorders past neighbours. */
  private update(): void {
    const c = this.carry;
    if (!c) return;
    const h = this.host;
    const list = h.rows();
    const b = this.blockTop(c, list);
    if (!b) {
      this.up();
      return;
    }
    const dir = Number.isNaN(c.lastTop) ? 0 : Math.sign(b.top - c.lastTop);
    c.lastTop = b.top;
    const moves = passedNeighbours(list, h.heights(), b.from, c.keys.length, bandRange(c.band, this.bands(list)), b.top, dir);
    for (const m of moves) h.moveRow(m.key, m.target, m.after);
    if (moves.length) c.moved = true;
  }

  /** Holds of the carried rows at the pointer (none when rows snap into place). */
  private holds(list: string[]): Map<string, Hold> {
    const out = new Map<string, Hold>();
    const c = this.carry;
    if (!c || this.host.motion() === "snap") return out;
    const b = this.blockTop(c, list);
    if (!b) return out;
    const hs = this.host.heights();
    let top = b.top;
    for (let j = b.from; j < b.from + c.keys.length; j++) {
      out.set(list[j], { top, exact: list[j] === c.grabbed });
      top += hs[j];
    }
    return out;
  }

  /** One animation frame: autoscroll, then every row a step towards its place. */
  step(now: number): void {
    const h = this.host;
    const c = this.carry;
    if (c && c.band !== "pinned") {
      const pinned = h.pinnedCount();
      const pinnedH = pinned ? h.tops()[pinned - 1] + h.heights()[pinned - 1] : 0;
      const dy = autoscrollStep(c.y, pinnedH, h.viewH());
      const before = h.scroll();
      const next = Math.min(h.maxScroll(), Math.max(0, before + dy));
      if (dy && next !== before) {
        h.setScroll(next);
        h.frame();
      }
    }
    // The scroll may have moved under a still pointer.
    if (c) this.update();
    if (!this.carry && !this.glide.active && !this.lifted[0]()) return;
    const list = h.rows();
    const tops = h.tops();
    const targets = new Map(list.map((k, j) => [k, tops[j]]));
    const moving = this.glide.step(now, targets, this.holds(list), h.motion() === "snap");
    this.tick[1]((n) => n + 1);
    if (moving) h.frame();
    else if (!this.carry) this.lifted[1](null);
  }

  /** Drops any drag and puts every row at its place (unmount). */
  stop(): void {
    this.press = null;
    this.carry = null;
    this.glide.stop();
    this.lifted[1](null);
  }
}
