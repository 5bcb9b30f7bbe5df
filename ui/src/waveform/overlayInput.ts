// What the overlay's painters draw from: the plot's size and view, its rows,
// and the parts each painter adds.
import type { Tile } from "../session/workspaceConnection";
import type { Viewport } from "../viewmodel/viewport";
import type { CompactLabel, GlowSpan } from "./overlayRowMarks";
import type { AnnotationFrame } from "./overlayAnnotations";

/** `h`: the whole row with its lanes (the signal band when absent). */
export type RowGeom = { top: number; sigH: number; h?: number; color: string; channel: number };

export type OverlayInput = {
  width: number;
  height: number;
  dpr: number;
  vp: Viewport;
  sampleRate: number;
  stateMode?: boolean;
  total: number;
  hasData: boolean;
  hoverX: number | null;
  headerW: number;
  rows?: RowGeom[];
  selected?: number[];
  tile?: Tile | null;
  zoomSelection?: { start: number | null; hover: number | null } | null;
  /** Paints the curve tracks of the kept rows (row layer, clipped to the rows). */
  curves?: (ctx: CanvasRenderingContext2D, keep: (row: number) => boolean) => void;
  /** Paints the overlay editor's drawing over the traces (row layer). */
  overlayEdit?: (ctx: CanvasRenderingContext2D, keep: (row: number) => boolean) => void;
  /** Height of the bottom strip: 40 with the miniview, else 34. */
  bottomH?: number;
  /** The miniview image and the view window's vertical extent in it; null: the plain strip. */
  miniview?: { image: CanvasImageSource; y: number; h: number; grip: "left" | "right" | null } | null;
  /** Per row of `rows`: a generation row; `genEnd` is the generation's sample count. */
  genRows?: boolean[];
  genEnd?: number;
  /** The selected item and the hex ranges, each with its glow alpha. */
  glow?: GlowSpan[];
  /** The pinned band's bottom edge and the top of the first generation row in the scrolling area, when shown. */
  pinnedBottom?: number | null;
  outputsTop?: number | null;
  /** Rows in the pinned band, and the rows carried by a drag (indexes into `rows`), drawn over the others. */
  pinnedCount?: number;
  lifted?: number[];
  /** Short labels per row of `rows` while the header column is collapsed, else null. */
  rowLabels?: CompactLabel[] | null;
  /** Decoded items, measures and markers; absent: none. */
  annotations?: Omit<AnnotationFrame, "width" | "plotTop" | "plotBottom" | "vp" | "sampleRate" | "stateMode">;
};
