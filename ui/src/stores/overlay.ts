// The overlay editor's state.
import { createSignal, type Accessor } from "solid-js";
import type { ServerMsg } from "../protocol/decodeServer";
import type { OverlayMsg } from "../protocol/wire.gen";

export type OverlayInfo = Omit<OverlayMsg, "type">;

export class OverlayStore {
  private readonly sig = createSignal<OverlayInfo>({ active: false, can_undo: false, can_redo: false, channels: [] });
  readonly overlay: Accessor<OverlayInfo> = this.sig[0];

  apply(m: ServerMsg): void {
    if (m.type === "overlay") this.sig[1]({ active: m.active, can_undo: m.can_undo, can_redo: m.can_redo, channels: m.channels });
  }
}
