// Decoder instances, their progress, which the page hides, and their curves.
import { createSignal, type Accessor } from "solid-js";
import type { ServerMsg } from "../protocol/decodeServer";
import type { DecodeProgressMsg, DecoderInstanceInfo } from "../protocol/wire.gen";
import { curvesOf, type VacInfo } from "./curveTile";
import type { StoreLink } from "./storeLink";

const VAC_REFRESH_MS = 400;

/** How far an instance has decoded. */
export type DecodeProgress = Omit<DecodeProgressMsg, "type" | "instance_id">;

export class DecodersStore {
  private readonly list = createSignal<DecoderInstanceInfo[]>([]);
  private readonly progressSig = createSignal<Record<number, DecodeProgress>>({});
  private readonly hidden = createSignal<Set<number>>(new Set());
  private readonly vacsSig = createSignal<Record<number, VacInfo[]>>({});
  private readonly vacAsked = new Map<number, number>();
  readonly decoders: Accessor<DecoderInstanceInfo[]> = this.list[0];
  readonly decodeProgress: Accessor<Record<number, DecodeProgress>> = this.progressSig[0];
  /** Decoders the page does not show; the page's own choice, kept beside the list. */
  readonly hiddenDecoders: Accessor<Set<number>> = this.hidden[0];
  /** Curves by decoder instance. */
  readonly vacLists: Accessor<Record<number, VacInfo[]>> = this.vacsSig[0];

  constructor(private readonly link: StoreLink) {}

  instanceIds(): number[] {
    return this.list[0]().map((d) => d.instance_id);
  }

  toggleHidden(id: number): void {
    const next = new Set(this.hidden[0]());
    if (next.has(id)) next.delete(id);
    else next.add(id);
    this.hidden[1](next);
  }

  setHidden(ids: number[]): void {
    this.hidden[1](new Set(ids));
  }

  /** Every instance back to nothing decoded, as a new capture starts. */
  resetProgress(): void {
    const dp = { ...this.progressSig[0]() };
    for (const k of Object.keys(dp)) dp[Number(k)] = { progress: 0, items: 0, sub_items: 0, done: false };
    this.progressSig[1](dp);
  }

  /** The held curves of an instance; the first call asks the server for them. */
  vacs(instanceId: number): VacInfo[] {
    if (!this.vacAsked.has(instanceId) && this.link.open) this.refreshVacs(instanceId, true);
    return this.vacsSig[0]()[instanceId] ?? [];
  }

  refreshVacs(instanceId: number, force: boolean): void {
    const now = performance.now();
    const last = this.vacAsked.get(instanceId);
    if (!this.link.open || (!force && last !== undefined && now - last < VAC_REFRESH_MS)) return;
    this.vacAsked.set(instanceId, now);
    void this.link.request((id) => ({ type: "vacs", id, instance_id: instanceId }), ["vacs"]);
  }

  forgetVacRequests(): void {
    this.vacAsked.clear();
  }

  /** Applies a message; for `decoders` gives the ids still listed. */
  apply(m: ServerMsg): Set<number> | null {
    switch (m.type) {
      case "vacs":
        this.vacsSig[1]({ ...this.vacsSig[0](), [m.instance_id]: curvesOf(m.vacs) });
        return null;
      case "decoders": {
        this.list[1](m.decoders);
        const ids = new Set(m.decoders.map((d) => d.instance_id));
        const dp = { ...this.progressSig[0]() };
        for (const k of Object.keys(dp)) if (!ids.has(Number(k))) delete dp[Number(k)];
        this.progressSig[1](dp);
        return ids;
      }
      case "decode_progress":
        this.progressSig[1]({
          ...this.progressSig[0](),
          [m.instance_id]: { progress: m.progress, items: m.items, sub_items: m.sub_items, done: m.done },
        });
        return null;
    }
    return null;
  }
}
