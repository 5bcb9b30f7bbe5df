// What the list views' rows draw alike: the ghost of a row not held yet, and
// the "#", start, end, duration and source cells of a row with a sample span.
import { durationText, positionText, type Clock } from "./rowTexts";

export function GhostRow() {
  return (
    <div class="prow prow-ghost">
      <span class="prow-vis-bar" />
    </div>
  );
}

/** A span without an end shows "-" as end and duration. */
export function SpanCells(props: { index: number; start: number; end: number; hasEnd: boolean; clock: Clock; source: string }) {
  return (
    <>
      <span class="pcell pcell-num">{props.index}</span>
      <span class="pcell">{positionText(props.start, props.clock)}</span>
      <span class="pcell">{props.hasEnd ? positionText(props.end, props.clock) : "-"}</span>
      <span class="pcell">{props.hasEnd ? durationText(props.end - props.start, props.clock) : "-"}</span>
      <span class="pcell" title={props.source}>
        {props.source}
      </span>
    </>
  );
}
