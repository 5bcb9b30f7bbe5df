// Stepping the view to the next or previous transition of a channel; a step
// whose answer is not held yet waits for it and runs again when it comes.
import type { WaveformReads } from "../session/workspaceConnection";
import type { ViewSpan, ViewportModel } from "./viewportModel";

export class EdgeSteps {
  private pendingEdge: { dir: 1 | -1; first: number; animate: boolean; channel: number } | null = null;

  constructor(
    private readonly viewport: ViewportModel,
    private readonly span: ViewSpan,
    private readonly data: Pick<WaveformReads, "nextTransition">,
    private readonly selectedChannel: () => number | null,
  ) {}

  /** Moves the view so the next (previous) transition of a channel (the selected one by default) lies 2 pixels inside the edge. */
  edgeStep(dir: 1 | -1, width: number, animate: boolean, channel: number | null = this.selectedChannel()): boolean {
    const ch = channel;
    if (ch === null || !this.span.hasData()) return false;
    const model = this.viewport;
    const vp = model.current[0]();
    const from = dir > 0 ? vp.first + width * vp.spp : vp.first;
    const s = this.data.nextTransition(ch, from, dir);
    if (s === undefined) {
      this.pendingEdge = { dir, first: vp.first, animate, channel: ch };
      return false;
    }
    this.pendingEdge = null;
    if (s === null) return false;
    model.breakFollow();
    const first = dir > 0 ? s - (width - 2) * vp.spp : s - 2 * vp.spp;
    const target = model.clamp({ first, spp: vp.spp }, width);
    if (animate) model.animateViewportTo(target, width);
    else {
      model.cancelViewAnimation();
      model.setViewport(target);
    }
    return true;
  }

  /** New transition answers arrived: a waiting step runs again unless the view moved. */
  retryEdgeStep(width: number): void {
    const p = this.pendingEdge;
    if (!p) return;
    if (this.viewport.current[0]().first !== p.first) {
      this.pendingEdge = null;
      return;
    }
    this.edgeStep(p.dir, width, p.animate, p.channel);
  }

  dropEdgeStep(): void {
    this.pendingEdge = null;
  }
}
