// Reads of decoded and rendered data: the decoders, tiles, curves,
// transitions, items, hex bytes and the paged lists. Each fetches what it
// lacks and answers from what is held.
import type { Link } from "../link/link";
import type { HexByteRow, ItemRow, PacketGroupRow, PacketRow } from "../protocol/wire.gen";
import type { RowFilter } from "../format/parse";
import type { DecodersStore } from "../stores/decoders";
import type { HexStore } from "../stores/hex";
import type { ItemsStore } from "../stores/items";
import type { Indexed, ListsStore } from "../stores/lists";
import type { TransitionsStore } from "../stores/transitions";
import type { EdgeAnswer } from "../stores/edgeGapCache";
import type { HexMerged } from "../stores/hexCache";
import type { Item, Point } from "../stores/itemsCache";
import type { CurveTile, VacInfo } from "../stores/curveTile";
import type { ItemsView } from "../stores/itemsWindow";
import { renderTile, vacTile, type Tile, type TileRequest } from "./tiles";
import { hexFind } from "./scriptRequests";

/** The decoders' own reads: the instances, their progress, their curves and which are hidden. */
export function decoderReads(decoders: DecodersStore) {
  return {
    decoders: decoders.decoders,
    decodeProgress: decoders.decodeProgress,
    hiddenDecoders: decoders.hiddenDecoders,
    vacLists: decoders.vacLists,
    /** The held curves of an instance; the first call asks the server for them. */
    vacs: (instanceId: number): VacInfo[] => decoders.vacs(instanceId),
    refreshVacs: (instanceId: number, force: boolean) => decoders.refreshVacs(instanceId, force),
    toggleDecoderHidden: (id: number) => decoders.toggleHidden(id),
    setHiddenDecoders: (ids: number[]) => decoders.setHidden(ids),
  };
}

/** What the waveform draws: tiles, curve tiles, transitions, decoded items and hex bytes. */
export function waveformReads(link: Link, decoders: DecodersStore, items: ItemsStore, hex: HexStore, edges: TransitionsStore, dataGen: () => number) {
  return {
    renderTile: (req: TileRequest): Promise<Tile | null> => renderTile(link, req),
    vacTile: (instanceId: number, vacId: number, first: number, spp: number, width: number): Promise<CurveTile | null> =>
      vacTile(link, instanceId, vacId, first, spp, width),
    get dataGen(): number {
      return dataGen();
    },
    get itemsCache() {
      return items.cache;
    },
    get hexCache() {
      return hex.cache;
    },
    /** The waveform's view, which decides what of a large decoder instance is fetched. */
    itemsView: (view: ItemsView) => items.setView(view),
    transitionCounter: edges.transitionCounter,
    levelCounter: edges.levelCounter,

    forgetEdges: () => edges.forget(),
    nextTransition: (key: number, from: number, dir: 1 | -1): EdgeAnswer => edges.next(key, from, dir),
    levelAt: (key: number, sample: number): number | null | undefined => edges.levelAt(key, sample),

    /** The hex bytes of every shown decoder in time order; instances without bytes yet are fetched. */
    hexDump: (): HexMerged => hex.dump(decoders.instanceIds(), decoders.hiddenDecoders()),
    itemPoints: (instanceId: number, channel: number, start: number, end: number): Promise<Point[]> => items.points(instanceId, channel, start, end),
    decoderItems: (channel: number, from: number, to: number, minLen: number): Item[] => items.query(channel, from, to, minLen, decoders.hiddenDecoders()),
    /** False where a large instance holds only a window that does not reach over the range. */
    decoderItemsWhole: (from: number, to: number, minLen: number): boolean => items.holdsAll(from, to, minLen),
  };
}

/** The paged lists: packets, item rows and hex rows, and the hex search. */
export function listReads(link: Link, lists: ListsStore, hidden: () => Set<number>) {
  return {
    get packets() {
      return lists.packets;
    },
    get itemPages() {
      return lists.itemPages;
    },
    get hexPages() {
      return lists.hexPages;
    },
    hexFind: hexFind(link, hidden),
    setPacketFilter: (f: RowFilter) => lists.setPacketFilter(f),
    packetCount: (): number => lists.packets.total,
    /** The held packet rows of the range, each with its absolute index; missing ones are fetched. */
    packetRows: (offset: number, count: number): Indexed<PacketRow>[] => lists.packetRows(offset, count),
    packetGroups: (): PacketGroupRow[] => lists.packetGroups(),
    setItemFilter: (f: RowFilter) => lists.setItemFilter(f),
    itemRowCount: (): number => lists.itemRowCount(),
    itemsPage: (offset: number, count: number): Indexed<ItemRow>[] => lists.itemsPage(offset, count),
    hexRowCount: (): number => lists.hexRowCount(),
    hexPage: (offset: number, count: number): Indexed<HexByteRow>[] => lists.hexPage(offset, count),
  };
}

export type DecoderReads = ReturnType<typeof decoderReads>;
export type WaveformReads = ReturnType<typeof waveformReads>;
export type ListReads = ReturnType<typeof listReads>;
