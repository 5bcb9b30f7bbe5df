// WebGL 2 renderer of the digital traces.
import type { Tile } from "../session/workspaceConnection";
import { VERTEX, fragmentSource } from "./shader";
import { cssVar, glRgb, luminance, dimForWhite } from "../theme/themes";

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

const UNIFORMS = [
  "u_tile", "u_colors", "u_layout", "u_size", "u_yOffset", "u_dpr", "u_nch", "u_cols", "u_colOff", "u_colScale",
  "u_fill", "u_ink", "u_liftFrom", "u_liftCount", "u_pinnedCount", "u_pinnedH",
] as const;

export class WaveRenderer {
  readonly gl: WebGL2RenderingContext;
  readonly maxTextureSize: number;
  private program: WebGLProgram | null = null;
  private loc = {} as Record<(typeof UNIFORMS)[number], WebGLUniformLocation | null>;
  private vao: WebGLVertexArrayObject;
  private tileTex: WebGLTexture;
  private colorTex: WebGLTexture;
  private layoutTex: WebGLTexture;
  private cols = 0;
  private nch = 0;
  private lastColorsKey = "";
  tile: Tile | null = null;

  constructor(readonly canvas: HTMLCanvasElement) {
    const gl = canvas.getContext("webgl2", { antialias: false, alpha: false, preserveDrawingBuffer: true });
    if (!gl) throw new Error("WebGL2 unavailable");
    this.gl = gl;
    this.maxTextureSize = gl.getParameter(gl.MAX_TEXTURE_SIZE) as number;
    this.vao = gl.createVertexArray()!;
    const tex = () => {
      const t = gl.createTexture()!;
      gl.bindTexture(gl.TEXTURE_2D, t);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      return t;
    };
    this.tileTex = tex();
    this.colorTex = tex();
    this.layoutTex = tex();
    this.retheme();
  }

  /** Relinks the program with the current theme's colours. */
  retheme(): void {
    const gl = this.gl;
    const colours = {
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
    const p = gl.createProgram()!;
    gl.attachShader(p, compile(gl.VERTEX_SHADER, VERTEX));
    gl.attachShader(p, compile(gl.FRAGMENT_SHADER, fragmentSource(colours)));
    gl.linkProgram(p);
    if (!gl.getProgramParameter(p, gl.LINK_STATUS)) throw new Error("link: " + gl.getProgramInfoLog(p));
    if (this.program) gl.deleteProgram(this.program);
    this.program = p;
    for (const u of UNIFORMS) this.loc[u] = gl.getUniformLocation(p, u);
    this.lastColorsKey = "";
  }

  hasTile(): boolean {
    return this.tile !== null;
  }

  uploadTile(tile: Tile): void {
    const cols = tile.req.width;
    const nch = tile.req.channels.length;
    if (tile.data.length !== cols * nch * 4) throw new Error("inconsistent tile size");
    if (cols > this.maxTextureSize || nch > this.maxTextureSize) throw new Error("tile larger than the GPU's texture limit");
    const gl = this.gl;
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, this.tileTex);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8UI, cols, Math.max(nch, 1), 0, gl.RGBA_INTEGER, gl.UNSIGNED_BYTE, nch ? tile.data : new Uint8Array(cols * 4));
    this.cols = cols;
    this.nch = nch;
    this.tile = tile;
  }

  private uploadRows(a: DrawArgs): void {
    const gl = this.gl;
    const n = Math.max(a.rows, 1);
    const key = `${a.colors.join(",")}|${a.dashed.map((d) => (d ? 1 : 0)).join("")}|${a.provisional.map((d) => (d ? 1 : 0)).join("")}`;
    if (key !== this.lastColorsKey) {
      const bgLight = luminance(cssVar("--wave-row") || "#0f1115") >= 0.5;
      const px = new Uint8Array(n * 4);
      for (let i = 0; i < a.rows; i++) {
        const c = bgLight ? dimForWhite(a.colors[i], "#ffffff") : a.colors[i];
        const [r, g, b] = glRgb(c);
        px.set([Math.round(r * 255), Math.round(g * 255), Math.round(b * 255), a.dashed[i] ? 0 : a.provisional[i] ? 128 : 255], i * 4);
      }
      gl.activeTexture(gl.TEXTURE1);
      gl.bindTexture(gl.TEXTURE_2D, this.colorTex);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, n, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, px);
      this.lastColorsKey = key;
    }
    gl.activeTexture(gl.TEXTURE2);
    gl.bindTexture(gl.TEXTURE_2D, this.layoutTex);
    const lay = a.layout.length >= n * 4 ? a.layout.subarray(0, n * 4) : new Float32Array(n * 4);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA32F, n, 1, 0, gl.RGBA, gl.FLOAT, lay);
  }

  draw(a: DrawArgs): void {
    const gl = this.gl;
    gl.viewport(0, 0, this.canvas.width, this.canvas.height);
    gl.useProgram(this.program);
    this.uploadRows(a);
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, this.tileTex);
    const l = this.loc;
    gl.uniform1i(l.u_tile, 0);
    gl.uniform1i(l.u_colors, 1);
    gl.uniform1i(l.u_layout, 2);
    gl.uniform2f(l.u_size, this.canvas.width, this.canvas.height);
    gl.uniform1f(l.u_yOffset, a.yOffset);
    gl.uniform1f(l.u_dpr, a.dpr);
    gl.uniform1i(l.u_nch, a.rows);
    gl.uniform1i(l.u_cols, this.tile ? this.cols : 1);
    gl.uniform1f(l.u_colOff, a.colOff);
    gl.uniform1f(l.u_colScale, a.colScale);
    gl.uniform1f(l.u_fill, a.filled ? 1 : 0);
    gl.uniform1f(l.u_ink, a.substitute ? 0.45 : 1);
    gl.uniform1i(l.u_liftFrom, a.liftCount > 0 ? a.liftFrom : a.rows);
    gl.uniform1i(l.u_liftCount, a.liftCount);
    gl.uniform1i(l.u_pinnedCount, a.pinnedCount);
    gl.uniform1f(l.u_pinnedH, a.pinnedH);
    gl.bindVertexArray(this.vao);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
  }

  /** Backgrounds, separators, stripes and lane shading only. */
  drawBackground(a: Omit<DrawArgs, "colOff" | "colScale" | "filled" | "substitute">): void {
    if (!this.tile) {
      // An empty one-column tile, so the texture unit is complete.
      this.uploadTile({ req: { first: 0, spp: 1, width: 1, channels: [] }, data: new Uint8Array(0) });
      this.tile = null;
    }
    this.draw({ ...a, colOff: 1e9, colScale: 1, filled: false, substitute: false });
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
