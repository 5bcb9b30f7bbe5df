// The workspace's device: capabilities, firmware update and offer, and the
// offer of a device a file was captured on.
import { createSignal, type Accessor } from "solid-js";
import type { Json } from "../protocol/check";
import type { ServerMsg } from "../protocol/serverMessages";
import { defaultCapabilities, type Capabilities } from "../protocol/controlTypes";

export type FirmwareJob = { phase: string; step: string; done: number; total: number; error: string | null };
export type DeviceOffer = { capturedOn: string; serial: string; description: string };

export class DeviceStore {
  private readonly caps = createSignal<Capabilities>(defaultCapabilities());
  private readonly update = createSignal<FirmwareJob | null>(null);
  private readonly offer = createSignal<Json | null>(null);
  private readonly devOffer = createSignal<DeviceOffer | null>(null);
  /** The device's capabilities: the cached record, replaced when the device's own arrives. */
  readonly capabilities: Accessor<Capabilities> = this.caps[0];
  readonly firmwareUpdate: Accessor<FirmwareJob | null> = this.update[0];
  readonly firmwareOffer: Accessor<Json | null> = this.offer[0];
  readonly deviceOffer: Accessor<DeviceOffer | null> = this.devOffer[0];
  onDeviceAttached?: (device: string, deviceName: string) => void;

  adoptCapabilities(c: Capabilities): void {
    this.caps[1](c);
  }

  updating(): void {
    this.update[1]({ phase: "running", step: "Preparing", done: 0, total: 1, error: null });
    this.offer[1](null);
  }

  dismissUpdate(): void {
    this.update[1](null);
  }

  dismissFirmwareOffer(): void {
    this.offer[1](null);
  }

  dismissDeviceOffer(): void {
    this.devOffer[1](null);
  }

  apply(m: ServerMsg): void {
    switch (m.type) {
      case "firmware_status":
        this.offer[1]({ ...m.body, state: typeof m.body.state === "string" ? m.body.state : "unknown" });
        break;
      case "firmware_progress": {
        const f = this.update[0]();
        if (f && f.phase === "running") this.update[1]({ ...f, step: m.step ?? f.step, done: m.done, total: m.total });
        break;
      }
      case "firmware_done": {
        const f = this.update[0]();
        const total = (m.total ?? f?.total ?? 1) || 1;
        this.update[1]({ phase: m.error ? "error" : "done", step: f?.step ?? "", done: m.error ? (f?.done ?? 0) : total, total, error: m.error });
        break;
      }
      case "device_offer":
        this.devOffer[1]({ capturedOn: m.capturedOn, serial: m.serial, description: m.description });
        break;
      case "device_attached":
        this.devOffer[1](null);
        this.onDeviceAttached?.(m.device, m.deviceName);
        break;
    }
  }
}
