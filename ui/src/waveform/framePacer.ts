// Keeps the page from drawing far ahead of the GPU. A software rasteriser falls
// behind a page that draws every animation frame, and the page then stalls for
// hundreds of milliseconds on its next upload; one frame queued behind the one
// in work keeps the GPU busy without that.

type Fences = Pick<
  WebGL2RenderingContext,
  "fenceSync" | "getSyncParameter" | "deleteSync" | "flush" | "SYNC_GPU_COMMANDS_COMPLETE" | "SYNC_STATUS" | "SIGNALED"
>;

/** Frames the GPU may have before the page waits to draw another. */
export const FRAMES_IN_FLIGHT = 2;
/** A frame not finished after this long no longer holds the next one back. */
export const PATIENCE_MS = 100;

export class FramePacer {
  /** Per frame drawn and not known finished: its fence and when it was drawn. */
  private fences: [WebGLSync, number][] = [];

  constructor(private readonly gl: Fences) {}

  /** Marks the end of a frame's commands. */
  drawn(now: number): void {
    const gl = this.gl;
    const f = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (f) this.fences.push([f, now]);
    while (this.fences.length > FRAMES_IN_FLIGHT) gl.deleteSync(this.fences.shift()![0]);
    gl.flush();
  }

  /** Whether the next frame should wait: the GPU has not finished the one before the last. */
  behind(now: number): boolean {
    const gl = this.gl;
    while (this.fences.length > 0) {
      const [f, at] = this.fences[0];
      if (now - at < PATIENCE_MS && gl.getSyncParameter(f, gl.SYNC_STATUS) !== gl.SIGNALED) break;
      gl.deleteSync(f);
      this.fences.shift();
    }
    return this.fences.length >= FRAMES_IN_FLIGHT;
  }
}
