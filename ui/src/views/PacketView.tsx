// The Packet View: packets decoders produced, each a root row and its field
// rows; folded per packet or all at once, filtered on the server.
import { Show, createMemo, createSignal } from "solid-js";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { themeCounter } from "../theme/themes";
import { columnWidths } from "../kit/columnWidths";
import { ColumnTextFilter } from "../kit/ColumnTextFilter";
import { ListHead } from "../kit/ListHead";
import { applyRowFilter } from "./appliedFilter";
import { createDragSelection } from "./dragSelection";
import { contentColumn, spanColumns } from "./listColumns";
import { type Group, absoluteRow, foldAllExpands, foldable, groupKey, hiddenRuns, shownCount } from "./packetModel";
import { cellColour, samePacket, type PacketRow } from "./packetRows";
import type { Indexed } from "../stores/lists";
import type { PacketRow as WirePacketRow } from "../protocol/wire.gen";
import { spansByChannel } from "./rangeSelection";
import { GhostRow, SpanCells } from "./rowCells";
import { createSelectionMenu } from "./selectionMenu";
import { VList, type ListState } from "../kit/VList";
import { createFilterTexts, createViewBase } from "./viewBase";

const ROW_H = 24;
const PKT_COLS = columnWidths("packets", [56, 105, 105, 85, 130, 170]);

export function PacketView(props: { ws: WorkspaceView }) {
  const ws = props.ws;
  const conn = ws.conn;
  const base = createViewBase(ws, "packets");
  const f = createFilterTexts(base);
  // A new filter empties the source's rows without a data change: the window asks again.
  const [filterEpoch, setFilterEpoch] = createSignal(0);
  const version = () => (filterEpoch(), ws.capture.dataVersion[0](), ws.capture.listVersion[0]());
  const [collapsed, setCollapsed] = createSignal(
    new Set(Array.isArray(base.stored.collapsed) ? base.stored.collapsed.filter((k): k is string => typeof k === "string") : []),
  );
  const storeCollapsed = (s: Set<string>) => {
    setCollapsed(s);
    base.write({ collapsed: [...s] });
  };
  const groups = createMemo(() => {
    version();
    return conn.lists.packetGroups();
  });
  const hidden = () => conn.decoders.hiddenDecoders();
  const runs = createMemo(() => hiddenRuns(groups(), hidden(), collapsed()));
  const groupAt = createMemo(() => {
    const m = new Map<number, Group>();
    let n = 0;
    for (const g of groups()) {
      m.set(n, g);
      n += 1 + g.children;
    }
    return m;
  });
  const count = () => {
    version();
    return shownCount(conn.lists.packetCount(), runs());
  };
  const held = new Map<number, PacketRow>();
  const rowsAt = (first: number, size: number): (PacketRow | null)[] => {
    version();
    const r = runs();
    const n = Math.min(size, Math.max(0, count() - first));
    held.clear();
    if (n === 0) {
      conn.lists.packetRows(0, 1);
      return [];
    }
    const a0 = absoluteRow(first, r);
    const a1 = absoluteRow(first + n - 1, r);
    const byIndex = new Map<number, Indexed<WirePacketRow>>();
    for (const row of conn.lists.packetRows(a0, a1 - a0 + 1)) byIndex.set(row.index, row);
    const out: (PacketRow | null)[] = [];
    for (let i = 0; i < n; i++) {
      const abs = absoluteRow(first + i, r);
      const x = byIndex.get(abs);
      if (!x) {
        out.push(null);
        continue;
      }
      const row: PacketRow = { ...x, pos: first + i };
      held.set(row.pos, row);
      out.push(row);
    }
    return out;
  };
  const chans = createMemo(() => {
    version();
    return conn.channels();
  });
  const decoders = createMemo(() => conn.decoders.decoders().map((d) => ({ instance_id: d.instance_id, name: d.name || d.file_name })));
  const sourceName = (id: number) => decoders().find((d) => d.instance_id === id)?.name ?? "";

  let list: ListState | undefined;
  const drag = createDragSelection({
    ws,
    base,
    spans: (lo, hi) =>
      spansByChannel(
        [...held.values()].filter((r) => r.pos >= lo && r.pos <= hi).map((r) => ({ channel: r.channel, start: r.start, end: Math.max(r.end, r.start) })),
      ),
  });

  applyRowFilter({
    f,
    base,
    send: (rf) => conn.lists.setPacketFilter(rf),
    changed: () => setFilterEpoch((n) => n + 1),
    clearSelection: () => drag.clear(),
    list: () => list,
  });

  const visible = (r: PacketRow) => {
    const v = base.ops.visibleRange();
    return !!v && r.start < v.end && Math.max(r.end, r.start) >= v.first;
  };
  const toggleGroup = (key: string) => {
    const s = new Set(collapsed());
    if (s.has(key)) s.delete(key);
    else s.add(key);
    storeCollapsed(s);
  };
  const expandsAll = () => foldAllExpands(groups(), hidden(), collapsed());
  const foldAll = () => {
    if (expandsAll()) storeCollapsed(new Set());
    else storeCollapsed(new Set([...collapsed(), ...foldable(groups(), hidden()).map(groupKey)]));
  };
  const selMenu = createSelectionMenu(ws, base.ops);
  const stop = (e: Event) => e.stopPropagation();
  const outline = () => {
    const s = drag.sel();
    return s ? ([Math.min(s.anchor, s.focus), Math.max(s.anchor, s.focus)] as const) : null;
  };

  return (
    <div class="pview packetview" style={{ "--pkt-cols": PKT_COLS.template() }}>
      <ListHead
        cols={PKT_COLS}
        columns={[
          ...spanColumns(f, base.stateMode, decoders),
          {
            head: () => (
              <>
                <button
                  class="pkt-fold pkt-fold-all"
                  title={expandsAll() ? "Expand all packets" : "Collapse all packets"}
                  onPointerDown={stop}
                  onClick={foldAll}
                >
                  {expandsAll() ? "▸" : "▾"}
                </button>{" "}
                Title
              </>
            ),
            filter: () => <ColumnTextFilter value={f.texts().title} placeholder="Title…" onChange={(t) => f.set({ title: t })} />,
          },
          contentColumn(f),
        ]}
      />
      <VList<PacketRow>
        rowH={ROW_H}
        count={count}
        rowsAt={rowsAt}
        same={samePacket}
        {...base.scroll}
        state={(s) => (list = s)}
        overlay={(_, rowTop) => (
          <Show when={outline()}>
            {(o) => <div class="psel-outline" style={{ top: `${rowTop(o()[0])}px`, height: `${(o()[1] - o()[0] + 1) * ROW_H}px` }} />}
          </Show>
        )}
        renderRow={(p) => {
          const r = p.row;
          if (!r) return <GhostRow />;
          const ch = () => chans().find((c) => c.index === r.channel);
          const g = () => (r.root ? groupAt().get(r.index) : undefined);
          const hasEnd = r.end >= r.start;
          const tc = () => (themeCounter(), cellColour(r.title_bg));
          const cc = () => (themeCounter(), cellColour(r.content_bg));
          return (
            <div
              class="prow"
              classList={{ "prow-sel": drag.inSel(r.pos), "prow-visible": visible(r) }}
              onPointerDown={(e) => e.button === 0 && drag.press(r.pos)}
              onPointerEnter={() => drag.enter(r.pos)}
              onDblClick={() => base.ops.revealSample(hasEnd ? Math.floor((r.start + r.end) / 2 + 0.5) : r.start)}
              onContextMenu={(e) => drag.inSel(r.pos) && selMenu.open(e)}
            >
              <span class="prow-vis-bar" style={{ background: ch()?.color ?? "var(--text-dim)" }} />
              <SpanCells index={r.index} start={r.start} end={r.end} hasEnd={hasEnd} clock={base.clock()} source={sourceName(r.instance_id)} />
              <span class="pcell pkt-cell" classList={{ "pkt-child": !r.root }} style={tc() ?? undefined}>
                <Show when={g() && g()!.children > 0}>
                  <button
                    class="pkt-fold"
                    title={collapsed().has(groupKey(g()!)) ? "Expand this packet's fields" : "Collapse this packet's fields"}
                    onPointerDown={stop}
                    onDblClick={stop}
                    onClick={(e) => {
                      e.stopPropagation();
                      toggleGroup(groupKey(g()!));
                    }}
                  >
                    {collapsed().has(groupKey(g()!)) ? "▸" : "▾"}
                  </button>
                </Show>
                <Show when={!r.root}>
                  <span class="pkt-tree">└</span>
                </Show>
                {r.title}
              </span>
              <span class="pcell pcell-content pkt-cell" style={cc() ?? undefined}>
                {r.content}
              </span>
            </div>
          );
        }}
      >
        <Show when={count() === 0 && !f.empty()}>
          <div class="pview-empty">No packet matches the filter.</div>
        </Show>
      </VList>
      <selMenu.Menu />
    </div>
  );
}
