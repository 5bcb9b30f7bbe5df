// The filter row and the header row of a list with columns, drawn from the
// view's list of columns: every column but the last (which takes the rest of
// the width) has a resizable header.
import { For, type JSX } from "solid-js";
import { ColHead, type ColumnWidths } from "./columnWidths";

export type ListColumn = {
  /** The header's content; a function, so that it can follow the capture's mode. */
  head: () => JSX.Element;
  /** The controls of the column's cell in the filter row (none: an empty cell). */
  filter?: () => JSX.Element;
  /** A class of the filter cell's own. */
  filterClass?: string;
};

/** The columns are read once: a view's columns do not change, their heads and filters follow its signals. */
export function ListHead(props: { cols: ColumnWidths; columns: ListColumn[] }) {
  const columns = props.columns;
  const last = columns.length - 1;
  return (
    <>
      <div class="pview-filters">
        <For each={columns}>{(c) => <div class={c.filterClass ? "pview-fcell " + c.filterClass : "pview-fcell"}>{c.filter?.()}</div>}</For>
      </div>
      <div class="pview-head">
        <For each={columns}>
          {(c, i) =>
            i() < last ? (
              <ColHead cols={props.cols} i={i()}>
                {c.head()}
              </ColHead>
            ) : (
              <div class="pview-hcell">{c.head()}</div>
            )
          }
        </For>
      </div>
    </>
  );
}
