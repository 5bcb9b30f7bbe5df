// The demo models the page offers and the model a connected device's serial names.
export type DemoRow = { family: string; deviceId: string; label: string };

export const DEMO_DEVICES: readonly DemoRow[] = [
  { family: "Plover", deviceId: "plover", label: "Plover" },
  { family: "Egret family", deviceId: "egret", label: "Egret" },
  { family: "Egret family", deviceId: "egret-x", label: "Egret-X" },
  { family: "Osprey", deviceId: "ospreys", label: "Osprey-S" },
  { family: "Osprey", deviceId: "ospreym", label: "Osprey-M" },
  { family: "Osprey", deviceId: "ospreyl", label: "Osprey-L" },
  { family: "Heron", deviceId: "heron", label: "Heron" },
  { family: "Heron", deviceId: "heron-x", label: "Heron-X" },
  { family: "Curlew", deviceId: "curlew-1", label: "Curlew-1" },
  { family: "Curlew", deviceId: "curlew-2", label: "Curlew-2" },
  { family: "Curlew", deviceId: "curlew-3", label: "Curlew-3" },
  { family: "Curlew", deviceId: "curlew-4", label: "Curlew-4" },
];

export const demoRow = (deviceId: string): DemoRow | null => DEMO_DEVICES.find((r) => r.deviceId === deviceId) ?? null;

const SERIAL_MODELS: Record<string, string> = {
  "1004251": "egret-x",
  "1004211": "heron-x",
  "1004210": "heron",
  "1005018": "ospreys",
  "1005036": "ospreym",
  "1005054": "ospreyl",
  "1003250": "plover",
  "1003020": "curlew-1",
  "1003050": "curlew-2",
  "1003100": "curlew-3",
  "1003200": "curlew-4",
};

/** The model id a serial number's first seven digits select; any other serial is an Egret. */
export const serialModel = (serial: string): string => SERIAL_MODELS[serial.slice(0, 7)] ?? "egret";

/** A connected device's tab name: the model in capitals and the serial's last six digits. */
export const hwTabName = (serial: string): string => `${serialModel(serial).toUpperCase()} #${serial.slice(-6)}`;

/** A wanted name no open tab bears is kept; else the first free number from 2 follows it. */
export function uniqueName(wanted: string, taken: readonly string[]): string {
  const used = new Set(taken);
  if (!used.has(wanted)) return wanted;
  for (let n = 2; ; n++) if (!used.has(`${wanted} (${n})`)) return `${wanted} (${n})`;
}
