// The overlay editor's state.
import { createSignal, type Accessor } from "solid-js";
import type { OverlayInfo, ServerMsg } from "../protocol/serverMessages";

export class OverlayStore {
  private readonly sig = createSignal<OverlayInfo>({ active: false, canUndo: false, canRedo: false, channels: [] });
  readonly overlay: Accessor<OverlayInfo> = this.sig[0];

  apply(m: ServerMsg): void {
    if (m.type === "overlay") this.sig[1]({ active: m.active, canUndo: m.canUndo, canRedo: m.canRedo, channels: m.channels });
  }
}
