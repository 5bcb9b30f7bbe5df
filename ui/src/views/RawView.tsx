// The Raw View: every decoded item of the workspace in the server's order,
// paged from the server, filtered there, and scrolled through one row window.
import { Show, createEffect, createMemo, createSignal, on } from "solid-js";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { columnWidths } from "../kit/columnWidths";
import { ListHead } from "../kit/ListHead";
import { applyRowFilter } from "./appliedFilter";
import { createDragSelection } from "./dragSelection";
import { ChannelsPick } from "./FilterCells";
import { contentColumn, spanColumns } from "./listColumns";
import { spansByChannel } from "./rangeSelection";
import { GhostRow, SpanCells } from "./rowCells";
import { sameItemRow, type ItemRow } from "./rowTexts";
import { createSelectionMenu } from "./selectionMenu";
import { VList, type ListState } from "../kit/VList";
import { createFilterTexts, createViewBase } from "./viewBase";

export const RAW_ROW_H = 24;
const RAW_COLS = columnWidths("raw", [56, 105, 105, 85, 130, 52]);

export function RawView(props: { ws: WorkspaceView }) {
  const ws = props.ws;
  const conn = ws.conn;
  const base = createViewBase(ws, "raw");
  const f = createFilterTexts(base);
  // A new filter empties the source's rows without a data change: the window asks again.
  const [filterEpoch, setFilterEpoch] = createSignal(0);
  const version = () => (filterEpoch(), ws.capture.dataVersion[0]());
  const rowsVersion = () => (version(), ws.capture.listVersion[0]());
  const count = () => {
    rowsVersion();
    return conn.lists.itemRowCount();
  };
  const held = new Map<number, ItemRow>();
  const rowsAt = (first: number, size: number, visible: number): (ItemRow | null)[] => {
    rowsVersion();
    const want = Math.max(size, visible);
    held.clear();
    for (const row of conn.lists.itemsPage(first, want)) held.set(row.index, row);
    const out: (ItemRow | null)[] = [];
    for (let i = 0; i < size; i++) out.push(held.get(first + i) ?? null);
    return out;
  };
  const chans = createMemo(() => {
    version();
    return conn.channels();
  });
  const chanOf = (i: number) => chans().find((c) => c.index === i);
  const decoders = createMemo(() => conn.decoders.decoders().map((d) => ({ instance_id: d.instance_id, name: d.name || d.file_name })));
  const sourceName = (id: number) => decoders().find((d) => d.instance_id === id)?.name ?? "";

  let list: ListState | undefined;
  const drag = createDragSelection({
    ws,
    base,
    needsTwo: true,
    spans: (lo, hi) => spansByChannel([...held.values()].filter((r) => r.index >= lo && r.index <= hi)),
  });

  // The filter goes to the server; a filter of another identity starts the list over.
  applyRowFilter({
    f,
    base,
    send: (rf) => conn.lists.setItemFilter(rf),
    changed: () => setFilterEpoch((n) => n + 1),
    clearSelection: () => drag.clear(),
    list: () => list,
  });

  // A selected item that the waveform's decoded items no longer hold is unselected.
  createEffect(
    on(
      version,
      () => {
        const s = ws.selection.selectedItem[0]();
        if (!s) return;
        const found = conn.data.decoderItems(s.channel, s.start, s.end + 1, 0);
        if (found.length > 0 && conn.data.decoderItemsWhole(s.start, s.end + 1, 0) && !found.some((i) => i.start === s.start && i.end === s.end))
          base.ops.selectItem(null);
      },
      { defer: true },
    ),
  );

  const isSelItem = (r: ItemRow) => {
    const s = ws.selection.selectedItem[0]();
    return !!s && s.channel === r.channel && s.start === r.start && s.end === r.end;
  };
  const visible = (r: ItemRow) => {
    const v = base.ops.visibleRange();
    return !!v && r.start < v.end && r.end >= v.first;
  };
  const selMenu = createSelectionMenu(ws, base.ops, () => ws.selection.selectedItem[0]());

  const outline = () => {
    const s = drag.sel();
    if (s) return [Math.min(s.anchor, s.focus), Math.max(s.anchor, s.focus)] as const;
    for (const r of held.values()) if (isSelItem(r)) return [r.index, r.index] as const;
    return null;
  };

  return (
    <div class="pview rawview" style={{ "--raw-cols": RAW_COLS.template() }}>
      <ListHead
        cols={RAW_COLS}
        columns={[
          ...spanColumns(f, base.stateMode, decoders),
          { head: () => "Ch.", filter: () => <ChannelsPick f={f} channels={chans()} /> },
          contentColumn(f),
        ]}
      />
      <VList<ItemRow>
        rowH={RAW_ROW_H}
        count={count}
        rowsAt={rowsAt}
        same={sameItemRow}
        {...base.scroll}
        state={(s) => (list = s)}
        overlay={(win, rowTop) => (
          <Show when={outline()}>
            {(o) => (
              <Show when={o()[1] >= win().first && o()[0] < win().first + win().size}>
                {(() => {
                  // Cut to the row window (its edges are off screen), so a long selection stays within an element's height.
                  const a = () => Math.max(o()[0], win().first - 1);
                  const b = () => Math.min(o()[1], win().first + win().size);
                  return <div class="psel-outline" style={{ top: `${rowTop(a())}px`, height: `${(b() - a() + 1) * RAW_ROW_H}px` }} />;
                })()}
              </Show>
            )}
          </Show>
        )}
        renderRow={(p) => {
          const r = p.row;
          if (!r) return <GhostRow />;
          const ch = () => chanOf(r.channel);
          return (
            <div
              class="prow"
              classList={{ "prow-sel": isSelItem(r) || drag.inSel(r.index), "prow-visible": visible(r) }}
              onPointerDown={(e) => {
                if (e.button !== 0) return;
                drag.press(r.index);
                base.ops.selectItem({ channel: r.channel, start: r.start, end: r.end });
              }}
              onPointerEnter={() => drag.enter(r.index)}
              onDblClick={() => base.ops.revealItem({ channel: r.channel, start: r.start, end: r.end })}
              onContextMenu={(e) => (isSelItem(r) || drag.inSel(r.index)) && selMenu.open(e)}
            >
              <span class="prow-vis-bar" style={{ background: ch()?.color ?? "var(--text-dim)" }} />
              <SpanCells index={r.index} start={r.start} end={r.end} hasEnd clock={base.clock()} source={sourceName(r.instance_id)} />
              <span class="pcell" style={{ color: ch()?.color }} title={ch()?.name}>
                {ch()?.ch_label ?? ""}
              </span>
              <span class="pcell pcell-content">{r.content}</span>
            </div>
          );
        }}
      >
        <Show when={count() === 0 && !f.empty()}>
          <div class="pview-empty">No item matches the filter.</div>
        </Show>
      </VList>
      <selMenu.Menu />
    </div>
  );
}
