// What the user picked out in a view: the selected rows and the current one,
// the decoded item selected, the spans the list views highlight, and the hover.
import { createSignal } from "solid-js";
import type { WaveformReads } from "../session/workspaceConnection";
import type { RowModel } from "./rowModel";
import type { ViewportModel } from "./viewportModel";
import { channelKeyOf, type SelectedItem } from "./rowKeys";

export class Selection {
  readonly selectedRows = createSignal<string[]>([]);
  readonly currentRow = createSignal<string | null>(null);
  /** The decoded item selected in a list view or another window, and when it changed. */
  readonly selectedItem = createSignal<SelectedItem | null>(null);
  selectedItemAt = -Infinity;
  /** The last item selected, kept while its glow fades out. */
  lastSelectedItem: SelectedItem | null = null;
  /** Spans the list views highlight in the waveform. */
  readonly hexSelection = createSignal<SelectedItem[]>([]);
  readonly hoverSample = createSignal<number | null>(null);
  readonly hoverChannel = createSignal<number | null>(null);

  constructor(
    private readonly rows: RowModel,
    private readonly viewport: ViewportModel,
    private readonly data: Pick<WaveformReads, "nextTransition">,
  ) {}

  selectRow(key: string): void {
    this.selectedRows[1]([key]);
    this.currentRow[1](key);
    this.anchorRow = key;
  }

  private anchorRow: string | null = null;

  /** Ctrl+click toggles, Shift+click selects the range from the anchor, both add the range. */
  clickRow(key: string, add: boolean, range: boolean): void {
    const rows = this.rows.displayedRows();
    const anchor = this.anchorRow ?? this.currentRow[0]();
    if (range && anchor && rows.includes(anchor)) {
      const a = rows.indexOf(anchor);
      const b = rows.indexOf(key);
      const span = rows.slice(Math.min(a, b), Math.max(a, b) + 1);
      this.selectedRows[1](add ? [...new Set([...this.selectedRows[0](), ...span])] : span);
    } else if (add) {
      const sel = this.selectedRows[0]();
      this.selectedRows[1](sel.includes(key) ? sel.filter((k) => k !== key) : [...sel, key]);
      this.anchorRow = key;
    } else {
      this.selectedRows[1]([key]);
      this.anchorRow = key;
    }
    this.currentRow[1](key);
  }

  clearSelection(): void {
    this.selectedRows[1]([]);
  }

  /** Makes the row below (1) or above (-1) current; `extend` selects the range from the anchor. */
  stepRow(dir: 1 | -1, extend: boolean): string | null {
    const rows = this.rows.displayedRows();
    if (!rows.length) return null;
    const cur = this.currentRow[0]();
    const i = cur ? rows.indexOf(cur) : -1;
    const next = i < 0 ? (dir > 0 ? rows[0] : rows[rows.length - 1]) : rows[Math.min(rows.length - 1, Math.max(0, i + dir))];
    if (extend) {
      const anchor = this.anchorRow ?? cur ?? next;
      const a = rows.indexOf(anchor);
      const b = rows.indexOf(next);
      this.selectedRows[1](rows.slice(Math.min(a, b), Math.max(a, b) + 1));
      this.anchorRow = anchor;
      this.currentRow[1](next);
    } else this.selectRow(next);
    return next;
  }

  selectedChannel(): number | null {
    const cur = this.currentRow[0]();
    return cur ? channelKeyOf(cur) : null;
  }

  /** Drops the hover and item selection of the run before. */
  clearRunSelection(): void {
    this.setSelectedItem(null);
    this.hexSelection[1]([]);
    this.hoverSample[1](null);
    this.hoverChannel[1](null);
  }

  setSelectedItem(item: SelectedItem | null, now = performance.now()): void {
    const cur = this.selectedItem[0]();
    if (cur === item || (cur && item && cur.channel === item.channel && cur.start === item.start && cur.end === item.end)) return;
    if (cur) this.lastSelectedItem = cur;
    if (item) this.lastSelectedItem = item;
    this.selectedItemAt = now;
    this.selectedItem[1](item);
  }

  // ---- hover

  /** The hover sample: the sample under the pointer, or the nearest transition of the row within 16 pixels. */
  hoverAt(x: number, channel: number | null, ctrl: boolean): void {
    const vp = this.viewport.current[0]();
    const raw = vp.first + x * vp.spp;
    let best = Math.round(raw);
    if (!ctrl && channel !== null) {
      const reach = 16 * vp.spp;
      let bestD = Infinity;
      for (const t of [this.data.nextTransition(channel, Math.floor(raw) + 1, -1), this.data.nextTransition(channel, Math.floor(raw), 1)]) {
        if (typeof t !== "number") continue;
        const d = Math.abs(t - raw);
        if (d <= reach && d < bestD) {
          bestD = d;
          best = t;
        }
      }
    }
    this.hoverSample[1](best);
    this.hoverChannel[1](channel);
  }

  clearHover(): void {
    this.hoverSample[1](null);
    this.hoverChannel[1](null);
  }
}
