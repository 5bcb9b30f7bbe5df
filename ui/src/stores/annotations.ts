// Markers and measures, replaced whole by each `annotations` broadcast.
import { createSignal, type Accessor } from "solid-js";
import type { ServerMsg } from "../protocol/decodeServer";
import type { MarkerInfo, MeasureInfo } from "../protocol/wire.gen";

export type Annotations = { markers: MarkerInfo[]; measures: MeasureInfo[] };

export class AnnotationsStore {
  private readonly sig = createSignal<Annotations>({ markers: [], measures: [] });
  readonly annotations: Accessor<Annotations> = this.sig[0];

  apply(m: ServerMsg): void {
    if (m.type === "annotations") this.sig[1]({ markers: m.markers, measures: m.measures });
  }
}
