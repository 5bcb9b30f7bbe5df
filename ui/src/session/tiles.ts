// Tile requests: capture and generation rows of one tile, and curve tiles.
import { TILE_TIMEOUT_MS } from "../link/link";
import type { StoreLink } from "../stores/storeLink";
import { parseCurveTile, type CurveTile } from "../stores/curveTile";
import { GENERATOR_KEY } from "../stores/keys";

export type TileRequest = { first: number; spp: number; width: number; channels: number[]; replayUntil?: number };
export type Tile = { req: TileRequest; data: Uint8Array };

/** When the latest `hello` came and when the first frame with data followed it, for `__tileStats`. */
export const firstFrame = { hello: -1, tileSent: -1, tileAnswer: -1, frame: -1 };

/** Round trips of tile requests, for `__tileStats`. */
export const tileRtt: number[] = [];

export function helloArrived(): void {
  firstFrame.hello = performance.now();
  firstFrame.tileSent = -1;
  firstFrame.tileAnswer = -1;
  firstFrame.frame = -1;
}

function splitKeys(keys: number[]) {
  const capture = keys.filter((k) => k < GENERATOR_KEY);
  const gen = keys.filter((k) => k >= GENERATOR_KEY).map((k) => k - GENERATOR_KEY);
  return { capture, gen };
}

function tileRows(link: StoreLink, req: TileRequest, capture: number[], gen: number[]): Promise<Uint8Array | null> {
  if (!link.open) return Promise.resolve(null);
  const sentAt = performance.now();
  if (firstFrame.tileSent < 0) firstFrame.tileSent = sentAt;
  return link
    .request(
      (id) => {
        const msg = { type: "tile" as const, id, first: req.first, spp: req.spp, width: req.width, channels: capture, generator: false };
        if (!gen.length) return msg;
        const withGen = { ...msg, generator_channels: gen };
        return req.replayUntil !== undefined ? { ...withGen, replay_until: req.replayUntil } : withGen;
      },
      "frame",
      TILE_TIMEOUT_MS,
    )
    .then((a) => {
      if (a.kind !== "frame") return null;
      if (firstFrame.tileAnswer < 0) firstFrame.tileAnswer = performance.now();
      tileRtt.push(performance.now() - sentAt);
      if (tileRtt.length > 512) tileRtt.shift();
      return a.payload.slice();
    });
}

/** The rows of a tile in the order asked, from one request whose frame holds the capture rows, then the
 * generation rows; null without a connection, on an error or a time-out. */
export async function renderTile(link: StoreLink, req: TileRequest): Promise<Tile | null> {
  const { capture, gen } = splitKeys(req.channels);
  const rows = await tileRows(link, req, capture, gen);
  if (!rows) return null;
  const row = req.width * 4;
  if (rows.length !== (capture.length + gen.length) * row) return null;
  if (!gen.length || !capture.length) return { req, data: rows };
  const data = new Uint8Array(req.channels.length * row);
  let ci = 0;
  let gi = capture.length;
  req.channels.forEach((k, i) => {
    const at = k < GENERATOR_KEY ? ci++ : gi++;
    data.set(rows.subarray(at * row, (at + 1) * row), i * row);
  });
  return { req, data };
}

/** One curve tile; null without a connection or after 10 s without an answer. */
export function vacTile(link: StoreLink, instanceId: number, vacId: number, first: number, spp: number, width: number): Promise<CurveTile | null> {
  if (!link.open) return Promise.resolve(null);
  const w = Math.max(1, Math.min(8192, Math.round(width)));
  return link
    .request((id) => ({ type: "vac_tile", id, instance_id: instanceId, vac_id: vacId, first, spp, width: w }), "frame", TILE_TIMEOUT_MS)
    .then((a) => (a.kind === "frame" ? parseCurveTile(a.payload, first, spp, w) : null));
}
