// The paged lists: packets and their groups, decoded item rows and merged hex
// bytes, each asked by window and filter.
import { num, type Json } from "../protocol/check";
import { emptyRowFilter, rowFilterKey, type RowFilter } from "../format/parse";
import { HEX_BYTES_PER_SET, MAX_HEX_BYTES, PagedList } from "./paging";
import { askJson, type StoreLink } from "./storeLink";

const withIndex = (rows: (Json | undefined)[], offset: number): Json[] => rows.flatMap((r, i) => (r ? [{ ...r, index: offset + i }] : []));

const rowsOf = (m: Json, key: string) => (Array.isArray(m[key]) ? (m[key] as Json[]) : []);
const errorOf = (m: Json) => (typeof m.error === "string" ? m.error : null);

export class ListsStore {
  readonly packets: PagedList<Json>;
  readonly itemPages: PagedList<Json>;
  readonly hexPages: PagedList<Json>;
  private pktFilter: RowFilter = emptyRowFilter();
  private itemFilter: RowFilter = emptyRowFilter();
  private itemHiddenKey = "\u0000";
  private hexHiddenKey = "\u0000";
  private pktGroups: Json[] = [];
  private pktGroupsDirty = true;
  private pktGroupsFetching = false;
  dataGen = 0;

  constructor(
    private readonly link: StoreLink,
    private readonly hidden: () => Set<number>,
    private readonly changed: () => void,
  ) {
    const ask = (msg: Parameters<StoreLink["request"]>[0]) => askJson(this.link, msg);
    this.packets = new PagedList<Json>((offset, count, tag) => {
      void ask((id) => ({ type: "packet_page", offset, count, filter: this.pktFilter, id })).then((m) => {
        if (this.packets.answer(offset, rowsOf(m, "packets"), num(m.total), tag, errorOf(m))) this.changed();
        else if (tag.filterGen !== this.packets.filterGen) this.changed();
      });
    });
    this.itemPages = new PagedList<Json>((offset, count, tag) => {
      const hidden = [...this.hidden()];
      void ask((id) => ({ type: "items_page", offset, count, hidden, filter: this.itemFilter, id })).then((m) => {
        if (this.itemPages.answer(offset, rowsOf(m, "items"), num(m.total), tag, errorOf(m)) || tag.filterGen !== this.itemPages.filterGen) this.changed();
      });
    });
    this.hexPages = new PagedList<Json>(
      (offset, count, tag) => {
        const hidden = [...this.hidden()];
        void ask((id) => ({ type: "hex_page_merged", offset, count, hidden, id })).then((m) => {
          if (this.hexPages.answer(offset, rowsOf(m, "bytes"), num(m.total), tag, errorOf(m))) this.changed();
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
  packetRows(offset: number, count: number): Json[] {
    return withIndex(this.packets.want(offset, count), offset);
  }

  packetGroups(): Json[] {
    if (this.pktGroupsDirty && !this.pktGroupsFetching && this.link.open) {
      this.pktGroupsFetching = true;
      const filterGen = this.packets.filterGen;
      const dataGen = this.dataGen;
      void askJson(this.link, (id) => ({ type: "packet_groups", filter: this.pktFilter, id })).then((m) => {
        this.pktGroupsFetching = false;
        if (filterGen !== this.packets.filterGen || dataGen !== this.dataGen || typeof m.error === "string") return;
        this.pktGroups = rowsOf(m, "groups");
        this.packets.total = num(m.total, this.packets.total);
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

  itemsPage(offset: number, count: number): Json[] {
    this.checkHidden();
    return withIndex(this.itemPages.want(offset, count), offset);
  }

  hexRowCount(): number {
    this.checkHidden();
    if (this.hexPages.total === 0) this.hexPages.want(0, 1);
    return this.hexPages.total;
  }

  hexPage(offset: number, count: number): Json[] {
    this.checkHidden();
    return withIndex(this.hexPages.want(offset, count), offset);
  }
}
