// The dock model of a tab: where each view is placed (bottom panel, right
// edge, a tear-off window, or closed), where it was before it was closed,
// and its geometry. It lives only in the page, not in the saved UI state.
import { createSignal, type Accessor } from "solid-js";

export type Placement = "bottom" | "right" | "window" | "closed";
export type ViewGeom = { rightW: number; bottomH: number };
export const DEFAULT_GEOM: ViewGeom = { rightW: 400, bottomH: 240 };

/** What a toggle asks of the shell beyond the new placement. */
export type ToggleEffect = "close-window" | "tear-off" | null;

export class DockModel {
  private readonly placementsSig = createSignal<Record<string, Placement>>({});
  private readonly geomsSig = createSignal<Record<string, ViewGeom>>({});
  private readonly epochSig = createSignal(0);
  private last: Record<string, Placement> = {};
  readonly placements: Accessor<Record<string, Placement>> = this.placementsSig[0];
  readonly epoch: Accessor<number> = this.epochSig[0];

  placementOf(view: string): Placement {
    return this.placementsSig[0]()[view] ?? "closed";
  }

  lastPlacementOf(view: string): Placement | null {
    return this.last[view] ?? null;
  }

  geomOf(view: string): ViewGeom {
    return this.geomsSig[0]()[view] ?? DEFAULT_GEOM;
  }

  setGeom(view: string, g: Partial<ViewGeom>): void {
    this.geomsSig[1]((all) => ({ ...all, [view]: { ...this.geomOf(view), ...g } }));
  }

  /** Sets placements; a view that goes from open to closed remembers where it was. */
  place(changes: Record<string, Placement>): void {
    const now = this.placementsSig[0]();
    for (const [view, p] of Object.entries(changes)) {
      const before = now[view] ?? "closed";
      if (p === "closed" && before !== "closed") this.last[view] = before;
    }
    this.placementsSig[1]({ ...now, ...changes });
  }

  /** Toggles a view: an open one closes, a closed one reopens where it last was (the bottom panel when nowhere). */
  toggle(view: string): ToggleEffect {
    const p = this.placementOf(view);
    if (p !== "closed") {
      this.place({ [view]: "closed" });
      return p === "window" ? "close-window" : null;
    }
    const back = this.last[view] ?? "bottom";
    this.place({ [view]: back });
    return back === "window" ? "tear-off" : null;
  }

  /** Every open view back in the bottom panel, with default geometry. */
  reset(): void {
    const next: Record<string, Placement> = {};
    for (const [view, p] of Object.entries(this.placementsSig[0]())) next[view] = p === "closed" ? "closed" : "bottom";
    this.last = {};
    this.placementsSig[1](next);
    this.geomsSig[1]({});
    this.epochSig[1]((n) => n + 1);
  }

  /** The views placed so, in the order given (the panel registry's). */
  viewsAt(p: Placement, order: string[]): string[] {
    return order.filter((v) => this.placementOf(v) === p);
  }
}
