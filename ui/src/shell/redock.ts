// Re-docking a view window by dragging it over the main window (desktop
// program only; runs in the view window).
import { desktopWindows, type XY } from "../host";
import { zoneAt, type Zone } from "./dockGeometry";

/** The zone under the cursor: the main window's inner area in physical pixels, scaled to its CSS pixels. */
export async function zoneUnderCursor(): Promise<Zone | null> {
  const [pos, size, scale, cursor] = await Promise.all([
    desktopWindows.innerPosition("main"),
    desktopWindows.innerSize("main"),
    desktopWindows.scaleFactor("main"),
    desktopWindows.cursor(),
  ]);
  if (!pos || !size || !cursor) return null;
  return zoneAt({ x: (cursor.x - pos.x) / scale, y: (cursor.y - pos.y) / scale }, size.width / scale, size.height / scale);
}

export type RedockDeps = {
  send: (body: Record<string, unknown>) => void;
  closeSoon: () => void;
  zone: () => Promise<Zone | null>;
  geom: () => { rightW: number; bottomH: number };
  view: string;
};

/** One dock attempt at a time: the zone under the cursor goes to the main window; with a zone the window closes. */
export function createDocker(d: RedockDeps) {
  let busy = false;
  let lastDrag = 0;
  return {
    async attempt(): Promise<boolean> {
      if (busy) return false;
      busy = true;
      try {
        const zone = await d.zone();
        d.send({ redockDrop: { view: d.view, zone } });
        if (zone) d.closeSoon();
        return zone !== null;
      } finally {
        busy = false;
      }
    },
    /** At most every 90 ms: the zone under the cursor, for the snap hint. */
    async drag(now = Date.now()): Promise<void> {
      if (now - lastDrag < 90) return;
      lastDrag = now;
      const zone = await d.zone();
      const g = d.geom();
      d.send({ redockDrag: { view: d.view, zone, rightW: g.rightW, bottomH: g.bottomH } });
    },
  };
}

/**
 * A window opened by a tear-off drag (the button is still down): it follows
 * the cursor every 16 ms until the button is released, then tries to dock.
 */
export async function followUntilRelease(docker: ReturnType<typeof createDocker>): Promise<boolean> {
  const scale = await desktopWindows.scaleFactor();
  let done = false;
  const released = desktopWindows.waitPointerRelease().finally(() => (done = true));
  const tick = async () => {
    while (!done) {
      const c = await desktopWindows.cursor();
      if (c) await desktopWindows.setPosition({ x: Math.round(c.x - 110 * scale), y: Math.round(c.y - 14 * scale) });
      void docker.drag();
      await new Promise((r) => setTimeout(r, 16));
    }
  };
  void tick();
  await released;
  return docker.attempt();
}

/**
 * Watches the window's own moves after a press on its drag region: past the
 * first 60 pixels, the zone is reported while it moves, and the release makes
 * a dock attempt.
 */
export function watchMoves(docker: ReturnType<typeof createDocker>, start: XY | null): () => void {
  let armed = false;
  let origin = start;
  let slackUsed = false;
  let waiting = false;
  let releaseKnown = true;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const press = (e: MouseEvent) => {
    if (e.button === 0 && e.detail === 1 && (e.target as HTMLElement).closest?.("[data-drag-region]")) armed = true;
  };
  document.addEventListener("mousedown", press, true);
  const offMove = desktopWindows.onMoved((pos) => {
    if (!armed) return;
    if (!origin) origin = pos;
    if (!slackUsed) {
      if (Math.abs(pos.x - origin.x) + Math.abs(pos.y - origin.y) < 60) return;
      slackUsed = true;
    }
    void docker.drag();
    const attempt = () =>
      void docker.attempt().then((docked) => {
        if (!docked) armed = false;
      });
    if (!releaseKnown) {
      if (timer) clearTimeout(timer);
      timer = setTimeout(attempt, 350);
      return;
    }
    if (waiting) return;
    waiting = true;
    void desktopWindows.waitPointerRelease().then((wasDown) => {
      waiting = false;
      if (wasDown) attempt();
      else releaseKnown = false;
    });
  });
  return () => {
    document.removeEventListener("mousedown", press, true);
    offMove();
    if (timer) clearTimeout(timer);
  };
}
