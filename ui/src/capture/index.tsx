// The capture set-up's dock cards, in the frame's Device and Trigger slots.
import { registerPanel } from "../shell/panels";
import { DeviceCard } from "./setup/DeviceCard";
import { TriggerCard } from "./trigger/TriggerCard";

export function registerCaptureCards(): void {
  registerPanel({ key: "device", title: "Device", render: (v) => <DeviceCard view={v} />, defaultOpen: true, locks: true }, "card");
  registerPanel({ key: "trigger", title: "Trigger", render: (v) => <TriggerCard view={v} />, defaultOpen: true, locks: true }, "card");
}
