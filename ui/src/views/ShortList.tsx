// The list of a short view (markers, measures): every row in the page, 24
// pixels a row, the selected one outlined, the hint below when empty.
import { Show, type JSX } from "solid-js";
import { VList } from "../kit/VList";

const ROW_H = 24;

export function ShortList<T>(props: {
  rows: () => T[];
  /** The selected row's position; below 0 for none. */
  selIndex: () => number;
  renderRow: (row: T) => JSX.Element;
  onPointerLeave?: () => void;
  children?: JSX.Element;
}) {
  return (
    <VList<T>
      rowH={ROW_H}
      allRows
      count={() => props.rows().length}
      rowsAt={(first, size) => props.rows().slice(first, first + size)}
      onListPointerLeave={() => props.onPointerLeave?.()}
      overlay={(_, rowTop) => (
        <Show when={props.selIndex() >= 0}>
          <div class="psel-outline" style={{ top: `${rowTop(props.selIndex())}px`, height: `${ROW_H}px` }} />
        </Show>
      )}
      renderRow={(p) => (p.row === null ? null : props.renderRow(p.row))}
    >
      {props.children}
    </VList>
  );
}
