// The waveform's rows: their order, hiding, pinning, labels and curve tracks.
import { createSignal } from "solid-js";
import type { WorkspaceConnection } from "../session/workspaceConnection";
import type { VacView } from "./rowKeys";
import { isCurveKey, type CurveTrack } from "./rowKeys";

export class RowModel {
  readonly rowOrder = createSignal<string[]>([]);
  readonly hiddenRows = createSignal<Set<string>>(new Set());
  readonly pinnedRows = createSignal<Set<string>>(new Set());
  readonly channelLabels = createSignal<Record<number, string>>({});
  readonly vacViews = createSignal<Record<string, VacView>>({});

  constructor(private readonly conn: WorkspaceConnection) {}

  // ---- rows

  registerRows(keys: string[]): void {
    const order = this.rowOrder[0]();
    const add = keys.filter((k) => !order.includes(k));
    if (add.length) this.rowOrder[1]([...order, ...add]);
  }

  hideRow(key: string): void {
    const hidden = this.hiddenRows[0]();
    if (this.rowOrder[0]().length - hidden.size <= 1 || hidden.has(key)) return;
    this.hiddenRows[1](new Set([...hidden, key]));
  }

  /** Applies only when at least one row of the order stays visible. */
  hideRows(keys: string[]): void {
    const next = new Set([...this.hiddenRows[0](), ...keys]);
    if (!this.rowOrder[0]().some((k) => !next.has(k))) return;
    this.hiddenRows[1](next);
  }

  hideOtherRows(keep: string[], all: string[]): void {
    if (!keep.length) return;
    this.hideRows(all.filter((k) => !keep.includes(k)));
  }

  /** Generation rows are never pinned. */
  pinRows(keys: string[], on: boolean): void {
    const next = new Set(this.pinnedRows[0]());
    for (const k of keys) {
      if (k.startsWith("gen:")) continue;
      if (on) next.add(k);
      else next.delete(k);
    }
    this.pinnedRows[1](next);
  }

  /** Gathers the listed rows contiguously at the anchor's place, in their current order. */
  groupRows(keys: string[], anchor: string): void {
    const order = this.rowOrder[0]();
    const group = order.filter((k) => keys.includes(k));
    if (group.length < 2 || !group.includes(anchor)) return;
    const rest = order.filter((k) => !group.includes(k) || k === anchor);
    const at = rest.indexOf(anchor);
    rest.splice(at, 1, ...group);
    this.rowOrder[1](rest);
  }

  showRow(key: string): void {
    const next = new Set(this.hiddenRows[0]());
    next.delete(key);
    this.hiddenRows[1](next);
  }

  showAllRows(): void {
    this.hiddenRows[1](new Set<string>());
  }

  moveRow(key: string, target: string, after: boolean): void {
    const order = this.rowOrder[0]();
    if (key === target || !order.includes(key) || !order.includes(target)) return;
    const rest = order.filter((k) => k !== key);
    const at = rest.indexOf(target) + (after ? 1 : 0);
    rest.splice(at, 0, key);
    this.rowOrder[1](rest);
  }

  resetRowOrder(): void {
    const channels = this.conn.channels().map((c) => "c" + c.index);
    this.rowOrder[1]([...channels, ...this.rowOrder[0]().filter((k) => !channels.includes(k))]);
  }

  renameChannel(index: number, text: string): void {
    const t = text.trim();
    const ch = this.conn.channels().find((c) => c.index === index);
    const label = t || (ch ? ch.ch_label.replace(/^CH ?/, "Channel ") : "");
    this.channelLabels[1]({ ...this.channelLabels[0](), [index]: label });
  }

  labelOf(index: number): string {
    const l = this.channelLabels[0]()[index];
    return l ?? this.conn.channels().find((c) => c.index === index)?.name ?? `Channel ${index + 1}`;
  }

  /** The rows the waveform shows, pinned first. */
  /** The curves of every decoder instance, named A0, A1, ... in decoder and curve order. */
  curveTracks(): CurveTrack[] {
    const out: CurveTrack[] = [];
    for (const d of this.conn.decoders.decoders()) {
      const inst = typeof d.instance_id === "number" ? d.instance_id : -1;
      if (inst < 0) continue;
      for (const desc of this.conn.decoders.vacs(inst)) out.push({ key: `v${inst}:${desc.vac_id}`, instanceId: inst, name: "A" + out.length, desc });
    }
    return out;
  }

  /** Channel rows weigh 1, a curve track its size (1 to 5). */
  rowWeight(key: string, tracks: CurveTrack[]): number {
    if (!isCurveKey(key)) return 1;
    const t = tracks.find((x) => x.key === key);
    const size = this.vacViews[0]()[key]?.size ?? t?.desc.size ?? 1;
    return Math.min(5, Math.max(1, Math.round(size)));
  }

  setVacView(key: string, patch: VacView): void {
    this.vacViews[1]({ ...this.vacViews[0](), [key]: { ...this.vacViews[0]()[key], ...patch } });
  }

  /** Vertical zoom of a curve track by a factor, within 1 to 64, the centre kept within its limits. */
  zoomVac(key: string, factor: number): void {
    const cur = this.vacViews[0]()[key] ?? {};
    const zoom = Math.min(64, Math.max(1, (cur.zoom ?? 1) * factor));
    const half = 0.5 / zoom;
    this.setVacView(key, { zoom, center: Math.min(1 - half, Math.max(half, cur.center ?? 0.5)) });
  }

  fitVac(key: string): void {
    this.setVacView(key, { zoom: 1, center: 0.5 });
  }

  toggleVacLog(key: string): void {
    this.setVacView(key, { log: !this.vacViews[0]()[key]?.log, zoom: 1, center: 0.5 });
  }

  /** One generation row per channel that is not an input, when the device generates and the operation is not a plain capture. */
  generationRows(): string[] {
    const cs = this.conn.capture.captureSettings();
    if (!this.conn.device.capabilities().signal_generator || cs.operation === "capture") return [];
    return this.conn
      .channels()
      .filter((c) => (cs.channel_io[c.index] ?? "input") !== "input")
      .map((c) => "gen:" + c.index);
  }

  /** Channels that are not shown: the clock in state mode and the second channel of every enabled differential pair. */
  private absorbedChannels(): Set<number> {
    const cs = this.conn.capture.captureSettings();
    const out = new Set<number>();
    if (cs.mode === "state" && cs.state_clock_channel !== null) out.add(cs.state_clock_channel);
    this.conn.device.capabilities().differential_pairs.forEach((p, i) => {
      if (cs.differential[i]) out.add(p.second);
    });
    return out;
  }

  displayedRows(): string[] {
    const gen = this.generationRows();
    const keys = [...this.conn.channels().map((c) => "c" + c.index), ...this.curveTracks().map((t) => t.key)];
    this.registerRows([...keys, ...gen]);
    const order = this.rowOrder[0]();
    const all = [...order.filter((k) => keys.includes(k)), ...keys.filter((k) => !order.includes(k))];
    const genOrdered = [...order.filter((k) => gen.includes(k)), ...gen.filter((k) => !order.includes(k))];
    const hidden = this.hiddenRows[0]();
    const absorbed = this.absorbedChannels();
    const pinned = this.pinnedRows[0]();
    const shown = all.filter((k) => !hidden.has(k) && !(k.startsWith("c") && absorbed.has(Number(k.slice(1)))));
    return [...shown.filter((k) => pinned.has(k)), ...shown.filter((k) => !pinned.has(k)), ...genOrdered.filter((k) => !hidden.has(k))];
  }

  initialOrder(): boolean {
    const channels = this.conn.channels().map((c) => "c" + c.index);
    const order = this.rowOrder[0]();
    return channels.every((k, i) => order[i] === k);
  }
}
