import { describe, expect, it } from "vitest";
import { FRAMES_IN_FLIGHT, FramePacer, PATIENCE_MS } from "./framePacer";

/** Fences the test signals by hand. */
function fakeGl() {
  const done = new Set<number>();
  const live = new Set<number>();
  let next = 1;
  const gl = {
    SYNC_GPU_COMMANDS_COMPLETE: 1,
    SYNC_STATUS: 2,
    SIGNALED: 3,
    fenceSync: () => {
      live.add(next);
      return next++ as unknown as WebGLSync;
    },
    getSyncParameter: (f: WebGLSync) => (done.has(f as unknown as number) ? 3 : 4),
    deleteSync: (f: WebGLSync | null) => void live.delete(f as unknown as number),
    flush: () => {},
  };
  return { gl: gl as unknown as WebGL2RenderingContext, finish: (f: number) => done.add(f), live };
}

describe("frame pacer", () => {
  it("holds a frame back only while the GPU has the frames in flight unfinished", () => {
    const { gl, finish, live } = fakeGl();
    const p = new FramePacer(gl);
    expect(p.behind(0)).toBe(false);
    for (let i = 0; i < FRAMES_IN_FLIGHT; i++) p.drawn(i);
    expect(p.behind(5)).toBe(true);
    finish(1);
    expect(p.behind(6)).toBe(false);
    expect(live.size).toBe(FRAMES_IN_FLIGHT - 1);
  });

  it("stops waiting for a frame that does not finish, and keeps no more fences than frames in flight", () => {
    const { gl, live } = fakeGl();
    const p = new FramePacer(gl);
    for (let i = 0; i < FRAMES_IN_FLIGHT + 3; i++) p.drawn(0);
    expect(live.size).toBe(FRAMES_IN_FLIGHT);
    expect(p.behind(PATIENCE_MS - 1)).toBe(true);
    expect(p.behind(PATIENCE_MS)).toBe(false);
    expect(live.size).toBe(0);
  });
});
