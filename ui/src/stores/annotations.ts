// Markers and measures, replaced whole by each `annotations` broadcast.
import { createSignal, type Accessor } from "solid-js";
import type { Json } from "../protocol/check";
import type { ServerMsg } from "../protocol/serverMessages";

export type Annotations = { markers: Json[]; measures: Json[] };

export class AnnotationsStore {
  private readonly sig = createSignal<Annotations>({ markers: [], measures: [] });
  readonly annotations: Accessor<Annotations> = this.sig[0];

  apply(m: ServerMsg): void {
    if (m.type === "annotations") this.sig[1]({ markers: m.markers, measures: m.measures });
  }
}
