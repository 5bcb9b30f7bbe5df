// The Hex View: the bytes decoders emitted, merged in time order, as a dump
// of 16 bytes a row tinted by channel; byte and text search on the server.
import { For, createEffect, createMemo, createSignal, on, onCleanup } from "solid-js";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { FindBar } from "../kit/FindBar";
import { createDragSelection } from "./dragSelection";
import {
  BYTES_PER_ROW,
  HEX_ROW_H,
  LAST_INDEX,
  SearchQueue,
  byteColours,
  byteText,
  charText,
  hexRow,
  matchScroll,
  offsetText,
  sameHexRow,
  searchPattern,
  type HexByte,
  type HexCell,
  type HexRow,
} from "./hexModel";
import { spansByChannel } from "./rangeSelection";
import { createSelectionMenu } from "./selectionMenu";
import { VList, type ListState } from "../kit/VList";
import { createViewBase } from "./viewBase";

const SEARCH_DELAY_MS = 200;
const REFRESH_DELAY_MS = 600;

export function HexView(props: { ws: WorkspaceView }) {
  const ws = props.ws;
  const conn = ws.conn;
  const base = createViewBase(ws, "hex");
  const version = () => (ws.capture.dataVersion[0](), ws.capture.listVersion[0]());
  const byteCount = () => {
    version();
    return conn.lists.hexRowCount();
  };
  const rowCount = () => Math.ceil(byteCount() / BYTES_PER_ROW);
  const held = new Map<number, HexByte>();
  const colours = createMemo(() => {
    version();
    return new Map(conn.channels().map((c) => [c.index, byteColours(c.color)]));
  });
  const visible = (b: HexByte) => {
    const v = base.ops.visibleRange();
    return !!v && b.start < v.end && b.end >= v.first;
  };
  const rowsAt = (first: number, size: number): (HexRow | null)[] => {
    version();
    held.clear();
    for (const b of conn.lists.hexPage(first * BYTES_PER_ROW, size * BYTES_PER_ROW)) held.set(b.index, b);
    const total = byteCount();
    const out: HexRow[] = [];
    for (let i = 0; i < size; i++) out.push(hexRow(first + i, total, (k) => held.get(k), visible));
    return out;
  };

  let list: ListState | undefined;
  const drag = createDragSelection({
    ws,
    base,
    spans: (lo, hi) => spansByChannel([...held.values()].filter((b) => b.index >= lo && b.index <= hi)),
  });

  // Search.
  const storedFind = (base.stored.find ?? {}) as { text?: unknown; hex?: unknown };
  const [text, setText] = createSignal(typeof storedFind.text === "string" ? storedFind.text : "");
  const [hexMode, setHexMode] = createSignal(storedFind.hex !== false);
  const [found, setFound] = createSignal({ ordinal: 0, count: 0 });
  const [busy, setBusy] = createSignal(false);
  let lastMatch: number | null = null;
  const queue = new SearchQueue();
  const storeFind = () => base.write({ find: { text: text(), hex: hexMode() } });
  const windowStart = () => (list?.win().first ?? 0) * BYTES_PER_ROW;

  /** Queues a search; its start index is taken when it runs. */
  const search = (start: () => number, backwards: boolean, select: boolean) =>
    queue.push(async () => {
      const pattern = searchPattern(text(), hexMode());
      if (pattern.length === 0) {
        lastMatch = null;
        setFound({ ordinal: 0, count: 0 });
        return;
      }
      setBusy(true);
      const a = await conn.lists.hexFind(pattern, Math.max(0, Math.floor(start())), backwards).finally(() => setBusy(false));
      setFound({ ordinal: a.ordinal, count: a.count });
      if (a.index === null) return;
      lastMatch = a.index;
      if (!select) return;
      drag.select(a.index, a.index + pattern.length - 1);
      const el = list?.el();
      if (el) {
        const to = matchScroll(a.index, list!.top(), el.clientHeight);
        if (to !== null) list!.scrollTo(to);
      }
    });
  let typing: ReturnType<typeof setTimeout> | null = null;
  /** A step asked before the typing search ran: that search runs now, so that the typing's later one cannot undo the step. */
  const typedSearch = (): boolean => {
    if (!typing) return false;
    clearTimeout(typing);
    typing = null;
    lastMatch = null;
    return true;
  };
  const next = () => {
    if (typedSearch()) search(windowStart, false, true);
    else search(() => (lastMatch === null ? 0 : lastMatch + 1), false, true);
  };
  const prev = () => {
    typedSearch();
    search(() => (lastMatch === null || lastMatch === 0 ? LAST_INDEX : lastMatch - 1), true, true);
  };

  let refresh: ReturnType<typeof setTimeout> | null = null;
  onCleanup(() => {
    if (typing) clearTimeout(typing);
    if (refresh) clearTimeout(refresh);
  });
  const onInput = (t: string) => {
    setText(t);
    storeFind();
    if (typing) clearTimeout(typing);
    typing = setTimeout(() => {
      typing = null;
      search(windowStart, false, true);
    }, SEARCH_DELAY_MS);
  };
  // New bytes or a new text: the count is refreshed without moving the selection.
  createEffect(
    on([byteCount, text], ([n, t]) => {
      if (t === "" || n === 0) return;
      if (refresh) clearTimeout(refresh);
      refresh = setTimeout(() => search(() => lastMatch ?? 0, false, false), REFRESH_DELAY_MS);
    }),
  );
  createEffect(on(text, (t) => t === "" && search(() => 0, false, false), { defer: true }));

  const selMenu = createSelectionMenu(ws, base.ops);
  const cellClass = (c: HexCell) => {
    if (c.kind === "byte") return drag.inSel(c.b.index) ? "hx-sel" : "";
    return c.kind === "empty" ? "hx-empty" : "hx-ghost";
  };
  const cellStyle = (c: HexCell) => {
    if (c.kind !== "byte") return undefined;
    const col = colours().get(c.b.channel);
    return col ? { background: c.vis ? col.bgVis : col.bg, color: c.vis ? col.fgVis : col.fg } : undefined;
  };
  const press = (e: PointerEvent, c: HexCell) => {
    if (e.button !== 0 || c.kind !== "byte") return;
    e.stopPropagation();
    drag.press(c.b.index);
  };
  const cellEvents = (c: HexCell) => ({
    onPointerDown: (e: PointerEvent) => press(e, c),
    onPointerEnter: () => c.kind === "byte" && drag.enter(c.b.index),
    onDblClick: () => c.kind === "byte" && base.ops.goToRange(c.b.start, c.b.end),
    onContextMenu: (e: MouseEvent) => c.kind === "byte" && drag.inSel(c.b.index) && selMenu.open(e),
  });
  const cell = (c: HexCell, i: number, ascii: boolean) => (
    <span class={(ascii ? "hx-ch " : "hx ") + cellClass(c) + (!ascii && i === 8 ? " hx-gap" : "")} style={cellStyle(c)} {...cellEvents(c)}>
      {c.kind === "byte" ? (ascii ? charText(c.b.byte) : byteText(c.b.byte)) : ""}
    </span>
  );

  return (
    <div class="pview hexview-page">
      <FindBar
        value={text()}
        placeholder={hexMode() ? "Find bytes, e.g. A5 3C…" : "Find text…"}
        ordinal={found().ordinal}
        count={found().count}
        busy={busy()}
        onInput={onInput}
        onNext={next}
        onPrev={prev}
      >
        <button
          class="find-mode"
          title={hexMode() ? "Searching bytes in hex" : "Searching text"}
          onClick={() => {
            setHexMode(!hexMode());
            storeFind();
            search(windowStart, false, true);
          }}
        >
          {hexMode() ? "hex" : "text"}
        </button>
      </FindBar>
      <VList<HexRow>
        class="hexview"
        rowH={HEX_ROW_H}
        count={rowCount}
        rowsAt={rowsAt}
        same={sameHexRow}
        {...base.scroll}
        state={(s) => (list = s)}
        onListPointerDown={(e) => e.button === 0 && drag.clear()}
        renderRow={(p) => (
          <div class="hexrow">
            <span class="hex-off">{offsetText(p.index * BYTES_PER_ROW)}</span>
            <span class="hex-bytes">
              <For each={p.row?.cells ?? []}>{(c, i) => cell(c, i(), false)}</For>
            </span>
            <span class="hex-ascii">
              <For each={p.row?.cells ?? []}>{(c, i) => cell(c, i(), true)}</For>
            </span>
          </div>
        )}
      />
      <selMenu.Menu />
    </div>
  );
}
