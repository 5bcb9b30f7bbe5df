// The paged lists: packets and their groups, decoded item rows and merged hex
// bytes, each asked by window and filter.
import { emptyRowFilter, rowFilterKey, type RowFilter } from "../format/parse";
import type { ClientMsg } from "../protocol/clientMessages";
import type { ServerKind } from "../protocol/decodeServer";
import type { HexByteRow, ItemRow, PacketGroupRow, PacketRow } from "../protocol/wire.gen";
import { HEX_BYTES_PER_SET, MAX_HEX_BYTES, PagedList } from "./paging";
import { ask, type StoreLink } from "./storeLink";

/** A row of a list with its absolute index. */
export type Indexed<T> = T & { index: number };

const withIndex = <T>(rows: (T | undefined)[], offset: number): Indexed<T>[] => rows.flatMap((r, i) => (r ? [{ ...r, index: offset + i }] : []));

export class ListsStore {
  readonly packets: PagedList<PacketRow>;
  readonly itemPages: PagedList<ItemRow>;
  readonly hexPages: PagedList<HexByteRow>;
  private pktFilter: RowFilter = emptyRowFilter();
  private itemFilter: RowFilter = emptyRowFilter();
  private itemHiddenKey = "\u0000";
  private hexHiddenKey = "\u0000";
  private pktGroups: PacketGroupRow[] = [];
  private pktGroupsDirty = true;
  private pktGroupsFetching = false;
  dataGen = 0;

  constructor(
    private readonly link: StoreLink,
    private readonly hidden: () => Set<number>,
    private readonly changed: () => void,
  ) {
    const page = <K extends ServerKind>(kind: K, build: (id: number) => ClientMsg) => ask(this.link, [kind], build);
    this.packets = new PagedList<PacketRow>((offset, count, tag) => {
      void page("packets", (id) => ({ type: "packet_page", offset, count, filter: this.pktFilter, id })).then((m) => {
        const got = m.type === "failed" ? { rows: [], total: 0, error: m.error } : { rows: m.packets, total: m.total, error: null };
        if (this.packets.answer(offset, got.rows, got.total, tag, got.error)) this.changed();
        else if (tag.filterGen !== this.packets.filterGen) this.changed();
      });
    });
    this.itemPages = new PagedList<ItemRow>((offset, count, tag) => {
      const hidden = [...this.hidden()];
      void page("item_rows", (id) => ({ type: "items_page", offset, count, hidden, filter: this.itemFilter, id })).then((m) => {
        const got = m.type === "failed" ? { rows: [], total: 0, error: m.error } : { rows: m.items, total: m.total, error: null };
        if (this.itemPages.answer(offset, got.rows, got.total, tag, got.error) || tag.filterGen !== this.itemPages.filterGen) this.changed();
      });
    });
    this.hexPages = new PagedList<HexByteRow>(
      (offset, count, tag) => {
        const hidden = [...this.hidden()];
        void page("hex_rows", (id) => ({ type: "hex_page_merged", offset, count, hidden, id })).then((m) => {
          const got = m.type === "failed" ? { rows: [], total: 0, error: m.error } : { rows: m.bytes, total: m.total, error: null };
          if (this.hexPages.answer(offset, got.rows, got.total, tag, got.error)) this.changed();
        });
      },
      { perSet: HEX_BYTES_PER_SET, max: MAX_HEX_BYTES, fill: false },
    );
  }

  /** Decoded data was dropped: every list starts again. */
  clear(dataGen: number): void {
    this.dataGen = dataGen;
    for (const l of [this.packets, this.itemPages, this.hexPages]) {
      l.win = null;
      l.total = 0;
      l.dataGen = dataGen;
      l.markDirty();
    }
    this.pktGroups = [];
    this.pktGroupsDirty = true;
  }

  markDirty(): void {
    this.packets.markDirty();
    this.itemPages.markDirty();
    this.hexPages.markDirty();
    this.pktGroupsDirty = true;
  }

  /** While decoders still run, the lists fetch what is shown and not the whole of themselves. */
  holdFills(on: boolean): void {
    this.packets.holdFill = on;
    this.itemPages.holdFill = on;
  }

  setPacketFilter(f: RowFilter): void {
    if (rowFilterKey(f) === rowFilterKey(this.pktFilter)) return;
    this.pktFilter = f;
    this.packets.resetForFilter();
    this.pktGroups = [];
    this.pktGroupsDirty = true;
  }

  /** The held packet rows of the range, each with its absolute index; missing ones are fetched. */
  packetRows(offset: number, count: number): Indexed<PacketRow>[] {
    return withIndex(this.packets.want(offset, count), offset);
  }

  packetGroups(): PacketGroupRow[] {
    if (this.pktGroupsDirty && !this.pktGroupsFetching && this.link.open) {
      this.pktGroupsFetching = true;
      const filterGen = this.packets.filterGen;
      const dataGen = this.dataGen;
      void ask(this.link, ["packet_groups"], (id) => ({ type: "packet_groups", filter: this.pktFilter, id })).then((m) => {
        this.pktGroupsFetching = false;
        if (filterGen !== this.packets.filterGen || dataGen !== this.dataGen || m.type === "failed") return;
        this.pktGroups = m.groups;
        this.packets.total = m.total;
        this.pktGroupsDirty = false;
        this.changed();
      });
    }
    return this.pktGroups;
  }

  setItemFilter(f: RowFilter): void {
    if (rowFilterKey(f) === rowFilterKey(this.itemFilter)) return;
    this.itemFilter = f;
    this.itemPages.resetForFilter();
  }

  /** Item and hex pages are asked without the hidden decoders: a change of that list fetches them again. */
  private checkHidden(): void {
    const key = [...this.hidden()].sort((a, b) => a - b).join(",");
    if (key !== this.itemHiddenKey) {
      this.itemHiddenKey = key;
      this.itemPages.markDirty();
    }
    if (key !== this.hexHiddenKey) {
      this.hexHiddenKey = key;
      this.hexPages.markDirty();
    }
  }

  itemRowCount(): number {
    this.checkHidden();
    if (this.itemPages.total === 0) this.itemPages.want(0, 1);
    return this.itemPages.total;
  }

  itemsPage(offset: number, count: number): Indexed<ItemRow>[] {
    this.checkHidden();
    return withIndex(this.itemPages.want(offset, count), offset);
  }

  hexRowCount(): number {
    this.checkHidden();
    if (this.hexPages.total === 0) this.hexPages.want(0, 1);
    return this.hexPages.total;
  }

  hexPage(offset: number, count: number): Indexed<HexByteRow>[] {
    this.checkHidden();
    return withIndex(this.hexPages.want(offset, count), offset);
  }
}
