// The page's device pictures, by device id or model id.
const PICTURES: Record<string, string> = {
  plover: "plover",
  egret: "egret",
  "egret-x": "egret-x",
  ospreys: "osprey-s",
  ospreym: "osprey-s",
  ospreyl: "osprey-s",
  "osprey-s": "osprey-s",
  "osprey-m": "osprey-s",
  "osprey-l": "osprey-s",
  osprey: "osprey-s",
  heron: "heron",
  "heron-x": "heron-x",
  "curlew-1": "curlew-1",
  "curlew-2": "curlew-2",
  "curlew-3": "curlew-3",
  "curlew-4": "curlew-4",
};

/** The picture's path, or null when the id has none; a leading "hw:" is ignored. */
export function devicePicture(id: string | null | undefined): string | null {
  if (!id) return null;
  const file = PICTURES[id.replace(/^hw:/, "")];
  return file ? `/device_pics/${file}.png` : null;
}
