// The CSV export dialog's choices and the `ExportOptions` the server is sent.
export type ExportSource = "samples" | "raw" | "packets" | "hex";

export const EXPORT_SOURCES: readonly { source: ExportSource; label: string; hint: string; rows: string }[] = [
  {
    source: "samples",
    label: "Samples",
    hint: "Logic levels of the channels",
    rows: "One line per transition, plus one at each end of the window. Columns: Time, then the level of each channel.",
  },
  {
    source: "raw",
    label: "Raw View",
    hint: "Every decoded item",
    rows: "One line per decoded item, in time order. Columns: Time, then one per protocol, split per channel when a protocol decodes several.",
  },
  {
    source: "packets",
    label: "Packet View",
    hint: "Packets and their fields",
    rows: "One line per packet and per field, groups kept together. Columns: Time, then a title and a data column per protocol.",
  },
  { source: "hex", label: "Hex View", hint: "Decoded bytes", rows: "One line per byte, written as 0x4A. Columns: Time, then one per protocol." },
];

export const SEPARATORS: readonly { value: string; label: string }[] = [
  { value: ",", label: "Comma ( , )" },
  { value: ";", label: "Semicolon ( ; )" },
  { value: "\t", label: "Tab" },
  { value: " ", label: "Space" },
];

export const DECIMAL_FORMATS: readonly { comma: boolean; label: string }[] = [
  { comma: false, label: "Point ( 1.5 )" },
  { comma: true, label: "Comma ( 1,5 )" },
];

export type ExportOptions = {
  source: ExportSource;
  channels: number[];
  instances: number[];
  separator: string;
  decimal_comma: boolean;
  from_marker: number | null;
  to_marker: number | null;
};

/** A choice of channels or instances: every one until the user picks. */
export type Choice = "all" | Set<number>;

export type ExportDraft = {
  source: ExportSource;
  separator: string;
  decimalComma: boolean;
  fromMarker: number | null;
  toMarker: number | null;
  channels: Choice;
  instances: Choice;
};

export const initialDraft = (): ExportDraft => ({
  source: "samples",
  separator: ";",
  decimalComma: false,
  fromMarker: null,
  toMarker: null,
  channels: "all",
  instances: "all",
});

export const isChosen = (c: Choice, id: number) => c === "all" || c.has(id);

export const chosenOf = (c: Choice, all: number[]) => all.filter((id) => isChosen(c, id));

export function toggleChoice(c: Choice, id: number, all: number[]): Choice {
  const s = new Set(chosenOf(c, all));
  if (s.has(id)) s.delete(id);
  else s.add(id);
  return s;
}

export const chooseAll = (on: boolean): Choice => (on ? "all" : new Set());

export function rowsText(source: ExportSource, stateMode: boolean): string {
  const t = EXPORT_SOURCES.find((s) => s.source === source)?.rows ?? "";
  return stateMode ? t.replace("Columns: Time,", "Columns: Sample,") : t;
}

/** Both lists whatever the source: channels ascending, instances in the tab's decoder order. */
export function buildExportOptions(d: ExportDraft, channels: number[], instances: number[]): ExportOptions {
  return {
    source: d.source,
    channels: chosenOf(d.channels, channels).sort((a, b) => a - b),
    instances: chosenOf(d.instances, instances),
    separator: d.separator,
    decimal_comma: d.decimalComma,
    from_marker: d.fromMarker,
    to_marker: d.toMarker,
  };
}

/** Export is possible once something is chosen for the source. */
export function canExport(d: ExportDraft, channels: number[], instances: number[]): boolean {
  return d.source === "samples" ? chosenOf(d.channels, channels).length > 0 : chosenOf(d.instances, instances).length > 0;
}

/** The save dialog's default name: the file name without its extension, else the tab name. */
export function csvName(filePath: string | null, tabName: string): string {
  const base = filePath ? (filePath.split(/[\\/]/).pop() ?? "") : "";
  const stem = base.replace(/\.[^.]*$/, "");
  return (stem || tabName) + ".csv";
}
