// The six list views of a workspace tab, in the order docking, view windows
// and the Views card list them.
export const VIEWS = [
  { key: "packets", title: "Packet View" },
  { key: "hex", title: "Hex View" },
  { key: "raw", title: "Raw View" },
  { key: "measures", title: "Measures View" },
  { key: "markers", title: "Markers View" },
  { key: "log", title: "Log View" },
] as const;

export type ViewKey = (typeof VIEWS)[number]["key"];

export function viewTitle(key: string): string {
  return VIEWS.find((v) => v.key === key)?.title ?? key;
}
