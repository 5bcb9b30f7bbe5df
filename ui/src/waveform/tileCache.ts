// A pyramid of server tiles: which the view needs, fetching them two at a
// time, and assembling the ones that cover the view into one tile.
import type { Tile, TileRequest } from "../session/workspaceConnection";
import { MAX_LEVEL, MAX_SPAN, TILE_W, cachedLevelAbove, key, levelFor } from "./tileLevels";

export const BUDGET = 64 * 1024 * 1024;
const MAX_INFLIGHT = 2;
const MAX_ACROSS = 15;
const LOOKAHEAD = 24;
const OVERVIEW_TILES = 32;

export type TileSource = { renderTile(req: TileRequest): Promise<Tile | null> };

type Entry = { data: Uint8Array; use: number; renderedTo: number; level: number };

export class TileCache {
  cache = new Map<string, Entry>();
  bytes = 0;
  private useTick = 0;
  inflight = new Set<string>();
  private queue: { key: string; req: TileRequest }[] = [];
  private gen: number | null = null;
  private boundary = 0;
  private fetchCh: number[] | null = null;
  private replayUntil: number | undefined = undefined;
  private lastAsm: { key: string; tile: Tile; level: number; from: number; to: number } | null = null;
  private advance = 0;
  private lastBoundary = 0;
  drawnEnd = 0;
  approx = false;
  private ovL = -1;
  private ovFineL = -1;
  sent = 0;
  /** Widest tile the GPU takes (its MAX_TEXTURE_SIZE); the assembly never exceeds it. */
  maxColumns = 8192;
  /**
   * While the data end still moves (a capture filling), the length it grows to; else null. The
   * overview's level is then that of the whole length, so that the end's growth asks only for its
   * last tile again and not for a new level each time the length doubles, and the finer overview
   * waits for the end: it would ask for its hundreds of tiles at each step.
   */
  growingTo: number | null = null;

  constructor(
    private readonly source: TileSource,
    private readonly onTile: () => void,
  ) {}

  clear(): void {
    this.cache.clear();
    this.bytes = 0;
    this.queue = [];
    this.lastAsm = null;
    this.ovL = -1;
    this.ovFineL = -1;
  }

  private fresh(level: number, index: number): boolean {
    const e = this.cache.get(key(level, index));
    if (!e) return false;
    const spanEnd = (index + 1) * TILE_W * 2 ** level;
    return spanEnd <= e.renderedTo || e.renderedTo >= this.boundary;
  }

  private request(level: number, index: number): TileRequest {
    const D = 2 ** level;
    const req: TileRequest = { first: index * TILE_W * D, spp: D, width: TILE_W, channels: this.fetchCh ?? [] };
    if (this.replayUntil !== undefined) req.replayUntil = this.replayUntil;
    return req;
  }

  view(
    vp: { first: number; spp: number },
    width: number,
    channels: number[],
    dataGen: number,
    dataEnd: number,
    follow: boolean,
    replayUntil?: number,
  ): Tile | null {
    this.approx = false;
    if (!channels.length || width < 1) return null;
    // Invalidation.
    if (this.gen !== dataGen) {
      this.gen = dataGen;
      this.clear();
      this.fetchCh = null;
    }
    if (replayUntil !== this.replayUntil) {
      this.replayUntil = replayUntil;
      this.clear();
    }
    if (!this.fetchCh || channels.some((c) => !this.fetchCh!.includes(c))) {
      this.clear();
      this.fetchCh = channels.slice();
    }
    // Data-end tracking.
    if (dataEnd < this.lastBoundary) this.advance = 0;
    else if (dataEnd !== this.lastBoundary) this.advance = Math.max(dataEnd - this.lastBoundary, 0.8 * this.advance);
    this.lastBoundary = dataEnd;
    this.boundary = dataEnd;

    const L = levelFor(vp.spp);
    const D = 2 ** L;
    const p = Math.max(0, Math.floor(vp.first / D / TILE_W));
    const b = Math.max(p, Math.floor((vp.first / D + (width * vp.spp) / D) / TILE_W));
    if (b - p + 1 > MAX_ACROSS) return null;
    const k = Math.max(0, Math.floor(Math.max(0, dataEnd - 1) / (TILE_W * D)));

    // Fetch list: visible from the middle out, then look-ahead, then the tile on the left.
    const mid = (p + b) / 2;
    const list: number[] = [];
    for (let i = p; i <= b; i++) list.push(i);
    list.sort((x, y) => Math.abs(x - mid) - Math.abs(y - mid));
    let y = b + 1;
    if (follow) {
      const S = Math.max(1, LOOKAHEAD - (b - Math.max(0, p - 1) + 1));
      const n = Math.max(Math.ceil(this.advance / (TILE_W * D)) + 1, k - b);
      y = b + Math.min(Math.max(n, 1), S);
    }
    for (let i = b + 1; i <= y; i++) list.push(i);
    if (p - 1 >= 0) list.push(p - 1);
    // Catch-up window at the live edge.
    let catchUp: number[] | null = null;
    const slack = Math.max(2 * width * vp.spp, 4 * this.advance);
    if (follow && dataEnd - this.drawnEnd > slack) {
      const c0 = Math.max(0, Math.floor((dataEnd - width * vp.spp) / (TILE_W * D)));
      if (k - c0 <= MAX_SPAN) {
        catchUp = [];
        for (let i = c0; i <= k; i++) {
          catchUp.push(i);
          if (!list.includes(i)) list.push(i);
        }
      }
    }
    const missing: { key: string; req: TileRequest }[] = [];
    const stale: { key: string; req: TileRequest }[] = [];
    for (const i of list) {
      const kk = key(L, i);
      if (this.inflight.has(kk)) continue;
      if (!this.cache.has(kk)) missing.push({ key: kk, req: this.request(L, i) });
      else if (!this.fresh(L, i)) stale.push({ key: kk, req: this.request(L, i) });
    }
    const maxTiles = Math.max(1, Math.floor(this.maxColumns / TILE_W));
    let allVisible = true;
    for (let i = p; i <= b; i++) if (!this.cache.has(key(L, i))) allVisible = false;
    const substitute = allVisible ? null : cachedLevelAbove(this.cache, vp, width, L, maxTiles);
    // Nothing to draw the view from: first the one or two coarse tiles that cover it, which
    // come back quickly and are drawn at once, then the exact level.
    this.queue = [...(allVisible || substitute ? [] : this.cover(vp, width, L)), ...missing, ...stale];
    this.queueOverview(dataEnd, missing.length + stale.length === 0, allVisible || substitute !== null);
    this.pump();

    // The assembled texture must fit the GPU: look-ahead goes first, then the left margin.
    let from = Math.max(0, p - 1);
    let to = y;
    while (to - from + 1 > maxTiles && to > b) to--;
    if (to - from + 1 > maxTiles && from < p) from++;
    const fits = to - from + 1 <= maxTiles;

    // Any visible tile missing: draw a coarser level that is all there.
    if (!allVisible || !fits) {
      const sub = substitute ?? cachedLevelAbove(this.cache, vp, width, L, maxTiles);
      if (!sub) return null;
      this.approx = true;
      return this.assemble(sub.level, sub.from, sub.to, channels);
    }
    this.drawnEnd = dataEnd;
    for (let i = Math.min(k, y); i >= p; i--) {
      const e = this.cache.get(key(L, i));
      if (e) {
        this.drawnEnd = Math.min(dataEnd, e.renderedTo, (i + 1) * TILE_W * D);
        break;
      }
    }
    if (catchUp && catchUp.every((i) => this.cache.has(key(L, i)))) this.drawnEnd = dataEnd;
    return this.assemble(L, from, to, channels);
  }

  /** Requests of the first level above L whose tiles across the view are at most two. */
  private cover(vp: { first: number; spp: number }, width: number, L: number): { key: string; req: TileRequest }[] {
    for (let l = L + 1; l <= MAX_LEVEL; l++) {
      const Dl = 2 ** l;
      const pl = Math.max(0, Math.floor(vp.first / Dl / TILE_W));
      const bl = Math.max(pl, Math.floor((vp.first / Dl + (width * vp.spp) / Dl) / TILE_W));
      if (bl - pl > 1) continue;
      const out: { key: string; req: TileRequest }[] = [];
      for (let i = pl; i <= bl; i++) {
        const kk = key(l, i);
        if (!this.inflight.has(kk) && !this.cache.has(kk)) out.push({ key: kk, req: this.request(l, i) });
      }
      return out;
    }
    return [];
  }

  private queueOverview(dataEnd: number, viewQueuedNothing: boolean, viewDrawable: boolean): void {
    if (dataEnd <= 0 || !this.fetchCh) return;
    const span = Math.max(dataEnd, this.growingTo ?? 0);
    const O = Math.min(MAX_LEVEL, Math.max(0, Math.ceil(Math.log2(span / (TILE_W * OVERVIEW_TILES)))));
    this.ovL = O;
    const tilesOf = (l: number) => {
      const n = Math.ceil(dataEnd / (TILE_W * 2 ** l));
      const out: { key: string; req: TileRequest }[] = [];
      for (let i = 0; i < n; i++) {
        const kk = key(l, i);
        if (!this.inflight.has(kk) && !this.fresh(l, i)) out.push({ key: kk, req: this.request(l, i) });
      }
      return [out, n] as const;
    };
    const [ov, n] = tilesOf(O);
    // The overview goes before the view only once the view has something to draw.
    if (ov.length > n / 2 && viewDrawable) {
      this.queue = [...ov, ...this.queue];
      return;
    }
    this.queue.push(...ov);
    const B = Math.max(1, this.fetchCh.length * TILE_W * 4);
    const c = Math.floor((16 * 1024 * 1024) / B / OVERVIEW_TILES);
    const d = Math.min(3, Math.max(0, Math.floor(Math.log2(Math.max(c, 1)))));
    this.ovFineL = Math.max(0, O - d);
    if (viewQueuedNothing && this.growingTo === null && this.ovFineL !== O) this.queue.push(...tilesOf(this.ovFineL)[0]);
  }

  private pump(): void {
    while (this.inflight.size < MAX_INFLIGHT && this.queue.length) {
      const next = this.queue.shift()!;
      if (this.inflight.has(next.key)) continue;
      const gen = this.gen;
      const end = this.boundary;
      const ch = this.fetchCh!.join(",");
      const replay = this.replayUntil;
      const level = Number(next.key.split("|")[0]);
      this.inflight.add(next.key);
      this.sent++;
      void this.source.renderTile(next.req).then((tile) => {
        this.inflight.delete(next.key);
        if (tile && gen === this.gen && ch === (this.fetchCh ?? []).join(",") && replay === this.replayUntil) {
          this.insert(next.key, level, tile.data, end);
          this.onTile();
        }
        this.pump();
      });
    }
  }

  private insert(k: string, level: number, data: Uint8Array, renderedTo: number): void {
    const old = this.cache.get(k);
    if (old) this.bytes -= old.data.length;
    this.cache.set(k, { data, use: ++this.useTick, renderedTo, level });
    this.bytes += data.length;
    while (this.bytes > BUDGET && this.cache.size > 1) {
      let victim: string | null = null;
      let least = Infinity;
      for (const [kk, e] of this.cache) {
        if (e.level === this.ovL || e.level === this.ovFineL) continue;
        if (e.use < least) {
          least = e.use;
          victim = kk;
        }
      }
      if (victim === null) break;
      this.bytes -= this.cache.get(victim)!.data.length;
      this.cache.delete(victim);
    }
    // A tile outside the last assembly leaves it as it is: the view draws the same, so no new upload.
    const index = Number(k.split("|")[1]);
    const a = this.lastAsm;
    if (a && a.level === level && index >= a.from && index <= a.to) this.lastAsm = null;
  }

  private assemble(level: number, from: number, to: number, channels: number[]): Tile {
    const ak = `${level}|${from}|${to}|${channels.join("|")}`;
    if (this.lastAsm && this.lastAsm.key === ak) return this.lastAsm.tile;
    const cols = (to - from + 1) * TILE_W;
    const data = new Uint8Array(cols * channels.length * 4);
    const fetchCh = this.fetchCh ?? [];
    for (let i = from; i <= to; i++) {
      const e = this.cache.get(key(level, i));
      if (!e) continue;
      e.use = ++this.useTick;
      channels.forEach((ch, r) => {
        const src = fetchCh.indexOf(ch);
        if (src < 0) return;
        const row = e.data.subarray(src * TILE_W * 4, (src + 1) * TILE_W * 4);
        data.set(row, (r * cols + (i - from) * TILE_W) * 4);
      });
    }
    const D = 2 ** level;
    const tile: Tile = { req: { first: from * TILE_W * D, spp: D, width: cols, channels: channels.slice() }, data };
    this.lastAsm = { key: ak, tile, level, from, to };
    return tile;
  }
}
