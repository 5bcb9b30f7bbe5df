// WebGL 2 renderer of the digital traces: the tile's cells become rectangles
// on the CPU, which a few clears and draw calls fill (see rectRuns.ts).
import type { Tile } from "../session/workspaceConnection";
import { PLAIN_FRAGMENT, VERTEX, fragmentSource } from "./shader";
import { cssVar, glRgb, luminance, dimForWhite } from "../theme/themes";
import { RectList, VERTEX_FLOATS, buildTraceRects, type TraceColours } from "./traceGeometry";
import { FramePacer } from "./framePacer";
import { OP_BLEND, OP_CLEAR, framePlan, opaqueCover, rectColour } from "./rectRuns";

export type DrawArgs = {
  colors: string[];
  dashed: boolean[];
  provisional: boolean[];
  layout: Float32Array; // per row: top, signal height, total height, tile row (device pixels)
  rows: number;
  dpr: number;
  yOffset: number;
  colOff: number;
  colScale: number;
  filled: boolean;
  substitute: boolean;
  liftFrom: number;
  liftCount: number;
  pinnedCount: number;
  pinnedH: number;
};

export class WaveRenderer {
  readonly gl: WebGL2RenderingContext;
  readonly maxTextureSize: number;
  private program: WebGLProgram | null = null;
  private plain: WebGLProgram | null = null;
  private uPlainSize: WebGLUniformLocation | null = null;
  private uSize: WebGLUniformLocation | null = null;
  private uYOffset: WebGLUniformLocation | null = null;
  private uDpr: WebGLUniformLocation | null = null;
  private vao: WebGLVertexArrayObject;
  private buffer: WebGLBuffer;
  private bufferFloats = 0;
  private colours!: TraceColours;
  private rowColours = new Uint8Array(0);
  private lastColorsKey = "";
  private rects = new RectList();
  private cols = 0;
  private nch = 0;
  /** Rectangles of the last frame (for the benchmark and tests). */
  lastRects = 0;
  tile: Tile | null = null;
  private tileSeq = 0;
  /** What the canvas shows now; a frame that would draw the same is skipped. */
  private shownKey = "";
  private pacer: FramePacer;

  constructor(readonly canvas: HTMLCanvasElement) {
    // The drawing buffer is not kept after a frame (keeping it costs a full copy a frame);
    // whoever reads the canvas draws it in the same task first.
    const gl = canvas.getContext("webgl2", { antialias: false, alpha: false, preserveDrawingBuffer: false });
    if (!gl) throw new Error("WebGL2 unavailable");
    this.gl = gl;
    this.maxTextureSize = gl.getParameter(gl.MAX_TEXTURE_SIZE) as number;
    this.vao = gl.createVertexArray()!;
    this.buffer = gl.createBuffer()!;
    this.pacer = new FramePacer(gl);
    this.retheme();
  }

  /** Relinks the program and rereads the theme's colours. */
  retheme(): void {
    const gl = this.gl;
    this.colours = {
      void: glRgb(cssVar("--wave-void") || "#060709"),
      row: glRgb(cssVar("--wave-row") || "#0f1115"),
      rowAlt: glRgb(cssVar("--wave-row-alt") || "#060609"),
      warn: glRgb(cssVar("--warn") || "#d79a3c"),
      sep: glRgb(cssVar("--wave-sep") || "#0b0d0f"),
    };
    const compile = (type: number, src: string) => {
      const s = gl.createShader(type)!;
      gl.shaderSource(s, src);
      gl.compileShader(s);
      if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error("shader: " + gl.getShaderInfoLog(s));
      return s;
    };
    // Both programs read the same vertex array, so their attributes sit at the same places.
    const ATTRS = ["a_pos", "a_color", "a_style"];
    const link = (fragment: string) => {
      const p = gl.createProgram()!;
      gl.attachShader(p, compile(gl.VERTEX_SHADER, VERTEX));
      gl.attachShader(p, compile(gl.FRAGMENT_SHADER, fragment));
      ATTRS.forEach((name, i) => gl.bindAttribLocation(p, i, name));
      gl.linkProgram(p);
      if (!gl.getProgramParameter(p, gl.LINK_STATUS)) throw new Error("link: " + gl.getProgramInfoLog(p));
      return p;
    };
    const p = link(fragmentSource(this.colours.warn));
    const plain = link(PLAIN_FRAGMENT);
    if (this.program) gl.deleteProgram(this.program);
    if (this.plain) gl.deleteProgram(this.plain);
    this.program = p;
    this.plain = plain;
    this.uSize = gl.getUniformLocation(p, "u_size");
    this.uYOffset = gl.getUniformLocation(p, "u_yOffset");
    this.uDpr = gl.getUniformLocation(p, "u_dpr");
    this.uPlainSize = gl.getUniformLocation(plain, "u_size");
    gl.bindVertexArray(this.vao);
    gl.bindBuffer(gl.ARRAY_BUFFER, this.buffer);
    const stride = VERTEX_FLOATS * 4;
    const attr = (name: string, size: number, offset: number) => {
      const loc = ATTRS.indexOf(name);
      gl.enableVertexAttribArray(loc);
      gl.vertexAttribPointer(loc, size, gl.FLOAT, false, stride, offset * 4);
    };
    attr("a_pos", 2, 0);
    attr("a_color", 4, 2);
    attr("a_style", 2, 6);
    gl.bindVertexArray(null);
    this.lastColorsKey = "";
    this.shownKey = "";
  }

  hasTile(): boolean {
    return this.tile !== null;
  }

  /** Takes the tile the next frames draw from; nothing goes to the GPU until a frame is drawn. */
  uploadTile(tile: Tile): void {
    const cols = tile.req.width;
    const nch = tile.req.channels.length;
    if (tile.data.length !== cols * nch * 4) throw new Error("inconsistent tile size");
    if (cols > this.maxTextureSize || nch > this.maxTextureSize) throw new Error("tile larger than the GPU's texture limit");
    this.cols = cols;
    this.nch = nch;
    this.tile = tile;
    this.tileSeq++;
  }

  /** Whether the GPU is still on the frame before the last one drawn (see FramePacer). */
  behind(now: number): boolean {
    return this.pacer.behind(now);
  }

  /** Gives the context back to the browser, which keeps only so many alive. */
  release(): void {
    this.gl.getExtension("WEBGL_lose_context")?.loseContext();
  }

  /** The next draw draws even when nothing changed (a reader of the canvas needs a fresh buffer). */
  forget(): void {
    this.shownKey = "";
  }

  private rowColoursFor(a: DrawArgs): Uint8Array {
    const key = `${a.colors.join(",")}|${a.dashed.map((d) => (d ? 1 : 0)).join("")}|${a.provisional.map((d) => (d ? 1 : 0)).join("")}`;
    if (key !== this.lastColorsKey || this.rowColours.length < a.rows * 4) {
      const bgLight = luminance(cssVar("--wave-row") || "#0f1115") >= 0.5;
      const px = new Uint8Array(Math.max(1, a.rows) * 4);
      for (let i = 0; i < a.rows; i++) {
        const c = bgLight ? dimForWhite(a.colors[i], "#ffffff") : a.colors[i];
        const [r, g, b] = glRgb(c);
        px.set([Math.round(r * 255), Math.round(g * 255), Math.round(b * 255), a.dashed[i] ? 0 : a.provisional[i] ? 128 : 255], i * 4);
      }
      this.rowColours = px;
      this.lastColorsKey = key;
    }
    return this.rowColours;
  }

  draw(a: DrawArgs, withTile = true): void {
    const gl = this.gl;
    const width = this.canvas.width;
    const height = this.canvas.height;
    const tile = withTile ? this.tile : null;
    const colours = this.rowColoursFor(a);
    const shown = [
      width,
      height,
      tile ? this.tileSeq : -1,
      a.colOff,
      a.colScale,
      a.filled,
      a.substitute,
      a.dpr,
      a.yOffset,
      a.rows,
      a.liftFrom,
      a.liftCount,
      a.pinnedCount,
      a.pinnedH,
      this.lastColorsKey,
      colours.length,
      a.layout.join(","),
    ].join("|");
    if (shown === this.shownKey) return;
    this.shownKey = shown;
    buildTraceRects(
      {
        layout: a.layout,
        colours,
        rows: a.rows,
        pinnedCount: a.pinnedCount,
        pinnedH: a.pinnedH,
        liftFrom: a.liftCount > 0 ? a.liftFrom : a.rows,
        liftCount: a.liftCount,
      },
      {
        width,
        height,
        dpr: a.dpr,
        yOffset: a.yOffset,
        cells: tile ? tile.data : null,
        cols: tile ? this.cols : 1,
        colOff: a.colOff,
        colScale: a.colScale,
        filled: a.filled,
        ink: a.substitute ? 0.45 : 1,
      },
      this.colours,
      this.rects,
    );
    this.lastRects = this.rects.count;
    gl.viewport(0, 0, width, height);
    const v = this.colours.void;
    // What the rows leave uncovered is cleared first; the rest is painted over anyway.
    const cover = Math.min(height, opaqueCover(this.rects, width));
    gl.enable(gl.SCISSOR_TEST);
    const clear = (y0: number, y1: number, r: number, g: number, b: number) => {
      gl.scissor(0, height - y1, width, y1 - y0);
      gl.clearColor(r, g, b, 1);
      gl.clear(gl.COLOR_BUFFER_BIT);
    };
    if (cover < height) clear(cover, height, v[0], v[1], v[2]);
    if (!this.rects.count) {
      gl.disable(gl.SCISSOR_TEST);
      this.pacer.drawn(performance.now());
      return;
    }
    const plan = framePlan(this.rects, width);
    gl.useProgram(this.plain);
    gl.uniform2f(this.uPlainSize, width, height);
    gl.useProgram(this.program);
    gl.uniform2f(this.uSize, width, height);
    gl.uniform1f(this.uYOffset, a.yOffset);
    gl.uniform1f(this.uDpr, a.dpr);
    let styled = true;
    gl.bindVertexArray(this.vao);
    gl.bindBuffer(gl.ARRAY_BUFFER, this.buffer);
    const floats = this.rects.count * 6 * VERTEX_FLOATS;
    // The buffer only grows; each frame rewrites the part it uses.
    if (floats > this.bufferFloats) {
      this.bufferFloats = Math.max(floats, this.rects.data.length);
      gl.bufferData(gl.ARRAY_BUFFER, this.bufferFloats * 4, gl.DYNAMIC_DRAW);
    }
    gl.bufferSubData(gl.ARRAY_BUFFER, 0, this.rects.data, 0, floats);
    gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
    let scissor = true;
    for (let i = 0; i < plan.length; i += 5) {
      if (plan[i] === OP_CLEAR) {
        const y0 = Math.max(0, plan[i + 1]);
        const y1 = Math.min(height, plan[i + 2]);
        if (y1 <= y0) continue;
        if (!scissor) gl.enable(gl.SCISSOR_TEST);
        scissor = true;
        const [r, g, b] = rectColour(this.rects, plan[i + 3]);
        clear(y0, y1, r, g, b);
        continue;
      }
      if (scissor) gl.disable(gl.SCISSOR_TEST);
      scissor = false;
      if (plan[i] === OP_BLEND) gl.enable(gl.BLEND);
      else gl.disable(gl.BLEND);
      if ((plan[i + 3] === 1) !== styled) {
        styled = plan[i + 3] === 1;
        gl.useProgram(styled ? this.program : this.plain);
      }
      gl.drawArrays(gl.TRIANGLES, plan[i + 1] * 6, plan[i + 2] * 6);
    }
    gl.disable(gl.SCISSOR_TEST);
    gl.disable(gl.BLEND);
    gl.bindVertexArray(null);
    this.pacer.drawn(performance.now());
  }

  /** Backgrounds, separators, stripes and lane shading only. */
  drawBackground(a: Omit<DrawArgs, "colOff" | "colScale" | "filled" | "substitute">): void {
    this.draw({ ...a, colOff: 0, colScale: 1, filled: false, substitute: false }, false);
  }

  get uploadedChannels(): number[] | null {
    return this.tile?.req.channels ?? null;
  }

  get uploadedCols(): number {
    return this.cols;
  }

  get uploadedRows(): number {
    return this.nch;
  }
}
