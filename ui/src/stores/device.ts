// The workspace's device: capabilities, firmware update and offer, and the
// offer of a device a file was captured on.
import { createSignal, type Accessor } from "solid-js";
import type { ServerMsg } from "../protocol/decodeServer";
import { defaultCapabilities, type Capabilities } from "../protocol/controlTypes";
import type { DeviceInfoMsg, DeviceOfferMsg, FirmwareStatusMsg } from "../protocol/wire.gen";

export type FirmwareJob = { phase: string; step: string; done: number; total: number; error: string | null };
export type DeviceOffer = Omit<DeviceOfferMsg, "type">;
export type DeviceInfo = Omit<DeviceInfoMsg, "type" | "id">;
export type FirmwareStatus = Omit<FirmwareStatusMsg, "type" | "id">;

/** What is shown when nothing could be read: only why. */
export const unreadInfo = (error: string): DeviceInfo => ({ serial: "", model: "", error, rows: [] });
export const unreadFirmware = (error: string): FirmwareStatus => ({ serial: "", model: "", release: "", state: "unknown", images: [], error });

export class DeviceStore {
  private readonly caps = createSignal<Capabilities>(defaultCapabilities());
  private readonly update = createSignal<FirmwareJob | null>(null);
  private readonly offer = createSignal<FirmwareStatus | null>(null);
  private readonly devOffer = createSignal<DeviceOffer | null>(null);
  /** The device's capabilities: the cached record, replaced when the device's own arrives. */
  readonly capabilities: Accessor<Capabilities> = this.caps[0];
  readonly firmwareUpdate: Accessor<FirmwareJob | null> = this.update[0];
  readonly firmwareOffer: Accessor<FirmwareStatus | null> = this.offer[0];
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
        this.offer[1](m);
        break;
      case "firmware_progress": {
        const f = this.update[0]();
        if (f && f.phase === "running") this.update[1]({ ...f, step: m.step, done: m.done, total: m.total });
        break;
      }
      case "firmware_done": {
        const f = this.update[0]();
        const total = (f?.total ?? 1) || 1;
        this.update[1]({ phase: m.error ? "error" : "done", step: f?.step ?? "", done: m.error ? (f?.done ?? 0) : total, total, error: m.error });
        break;
      }
      case "device_offer":
        this.devOffer[1]({ captured_on: m.captured_on, serial: m.serial, description: m.description });
        break;
      case "device_attached":
        this.devOffer[1](null);
        this.onDeviceAttached?.(m.device, m.device_name);
        break;
    }
  }
}
