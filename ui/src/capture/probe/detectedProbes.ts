// The probes a connected device reports on its ports, from the server's device
// list; the page window hands its list in once. Demo devices detect none.
import type { HwDevice } from "../../control/control";

let source: () => HwDevice[] = () => [];

export function provideHwDevices(list: () => HwDevice[]): void {
  source = list;
}

/** Per port, the detected model or null; null as a whole when the device detects no probes (a demo). */
export function detectedProbes(deviceId: string): (string | null)[] | null {
  if (!deviceId.startsWith("hw:")) return null;
  const serial = deviceId.slice(3);
  const d = source().find((x) => x.serial === serial);
  if (!d) return [];
  return d.probes.map((m) => m || null);
}
