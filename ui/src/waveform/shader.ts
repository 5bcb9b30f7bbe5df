// The trace pass: one full-screen triangle, every row drawn from the tile texture.

export const VERTEX = `#version 300 es
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}`;

export type ThemeColours = { void: string; row: string; rowAlt: string; warn: string; sep: string };

const vec3Of = (rgb: [number, number, number]) => `vec3(${rgb.map((c) => c.toFixed(4)).join(", ")})`;

export function fragmentSource(c: Record<keyof ThemeColours, [number, number, number]>): string {
  return `#version 300 es
precision highp float;
precision highp int;
precision highp usampler2D;
uniform usampler2D u_tile;
uniform sampler2D u_colors;
uniform sampler2D u_layout;
uniform vec2 u_size;
uniform float u_yOffset;
uniform float u_dpr;
uniform int u_nch;
uniform int u_cols;
uniform float u_colOff;
uniform float u_colScale;
uniform float u_fill;
uniform float u_ink;
uniform int u_liftFrom;
uniform int u_liftCount;
uniform int u_pinnedCount;
uniform float u_pinnedH;
out vec4 outColor;

const vec3 WAVE_VOID = ${vec3Of(c.void)};
const vec3 WAVE_ROW = ${vec3Of(c.row)};
const vec3 WAVE_ROW_ALT = ${vec3Of(c.rowAlt)};
const vec3 WARN = ${vec3Of(c.warn)};
const vec3 WAVE_SEP = ${vec3Of(c.sep)};
const int MAX_ROWS = 96;
const int MERGE_MAX = 8;

bool holds(int i, float y) {
  vec4 l = texelFetch(u_layout, ivec2(i, 0), 0);
  return y >= l.x && y < l.x + l.z;
}

float lit(float yc, float lineY) {
  float d = yc - lineY;
  return (d >= -u_dpr * 0.5 && d < u_dpr * 0.5) ? 1.0 : 0.0;
}

void main() {
  float x = gl_FragCoord.x;
  float yScreen = u_size.y - gl_FragCoord.y;
  float y = yScreen + u_yOffset;
  int row = -1;
  int nch = min(u_nch, MAX_ROWS);
  if (u_liftFrom >= u_pinnedCount) {
    for (int i = 0; i < MAX_ROWS; i++) {
      if (i >= u_pinnedCount || i >= nch) break;
      if (holds(i, y)) { row = i; break; }
    }
  }
  if (row < 0 && u_liftCount > 0) {
    for (int i = 0; i < MAX_ROWS; i++) {
      if (i >= u_liftCount) break;
      int r = u_liftFrom + i;
      if (r < nch && holds(r, y)) { row = r; break; }
    }
  }
  if (row < 0) {
    // Rows after the pinned band stack in order, so a binary search finds the
    // same row the linear search would; the pinned rows are searched one by one.
    for (int i = 0; i < MAX_ROWS; i++) {
      if (i >= u_pinnedCount || i >= nch) break;
      if (holds(i, y)) { row = i; break; }
    }
    if (row < 0 && u_liftCount == 0) {
      int lo = u_pinnedCount;
      int hi = nch - 1;
      for (int k = 0; k < 8; k++) {
        if (lo > hi) break;
        int mid = (lo + hi) / 2;
        vec4 l = texelFetch(u_layout, ivec2(mid, 0), 0);
        if (y < l.x) hi = mid - 1;
        else if (y >= l.x + l.z) lo = mid + 1;
        else { row = mid; break; }
      }
    } else if (row < 0) {
      for (int i = 0; i < MAX_ROWS; i++) {
        if (i >= nch) break;
        if (holds(i, y)) { row = i; break; }
      }
    }
  }
  if (row < 0 || y < 0.0) { outColor = vec4(WAVE_VOID, 1.0); return; }
  if (row >= u_pinnedCount && y < u_yOffset + u_pinnedH) { outColor = vec4(WAVE_VOID, 1.0); return; }

  vec4 lay = texelFetch(u_layout, ivec2(row, 0), 0);
  vec4 col = texelFetch(u_colors, ivec2(row, 0), 0);
  float top = lay.x;
  float sigH = lay.y;
  float totalH = lay.z;
  int tileRow = int(lay.w);
  float style = col.a;
  bool provisional = style > 0.3 && style < 0.7;
  bool dashed = style < 0.25;

  vec3 bg = (row % 2 == 0) ? WAVE_ROW : WAVE_ROW_ALT;
  float rel = y - top;
  if (provisional) {
    float u = mod((x - (top + totalH - y)) / u_dpr, 12.0);
    float d = min(u, 12.0 - u) * 0.70710678;
    float stripe = 1.0 - smoothstep(1.0, 2.0, d);
    bg = mix(bg, WARN, 0.05);
    bg = mix(bg, WARN, 0.16 * stripe);
  }
  if (rel > totalH - u_dpr) { outColor = vec4(WAVE_SEP, 1.0); return; }
  if (rel >= sigH) bg *= 0.75;

  float fcol = u_colOff + (x / u_dpr) * u_colScale;
  if (tileRow < 0 || fcol < 0.0 || fcol >= float(u_cols) || rel >= sigH) { outColor = vec4(bg, 1.0); return; }

  int c0; int c1;
  if (u_colScale >= 1.0) {
    c0 = min(int(ceil(max(fcol - u_colScale * 0.5, 0.0))), u_cols - 1);
    c1 = max(int(ceil(min(fcol + u_colScale * 0.5, float(u_cols)))) - 1, c0);
  } else {
    c0 = int(fcol);
    c1 = c0;
  }
  int span = c1 - c0 + 1;
  int stride = max(1, (span + MERGE_MAX) / MERGE_MAX);
  bool any = false;
  float startLv = 0.0; float endLv = 0.0; bool dense = false; bool replay = false;
  float pos = -1.0; float sum = 0.0;
  for (int k = 0; k < MERGE_MAX; k++) {
    int c = c0 + k * stride;
    if (c > c1) break;
    uvec4 cell = texelFetch(u_tile, ivec2(c, tileRow), 0);
    uint f = cell.r;
    if ((f & 1u) == 0u) continue;
    if (!any) {
      startLv = float((f >> 2) & 1u);
      replay = ((f >> 4) & 1u) == 1u;
      any = true;
    }
    endLv = float((f >> 3) & 1u);
    if ((f & 2u) != 0u) dense = true;
    if (pos < 0.0 && cell.g > 0u) pos = float(c) + float(cell.b) / 255.0;
    sum += float(cell.g);
  }
  if (!any) { outColor = vec4(bg, 1.0); return; }
  sum *= float(stride);

  float pad = sigH * 0.07 + u_dpr;
  float hiY = floor(top + pad) + 0.5;
  float loY = floor(top + sigH - pad) + 0.5;
  float yc = floor(y) + 0.5;
  float dashH = (!dashed || mod(x, 7.0 * u_dpr) < 4.0 * u_dpr) ? 1.0 : 0.0;
  float dashV = (!dashed || mod(y, 7.0 * u_dpr) < 4.0 * u_dpr) ? 1.0 : 0.0;
  float line = 0.0;
  float level = startLv;
  if (dense || sum >= 1.5) {
    if (yc >= hiY - u_dpr * 0.5 && yc < loY + u_dpr * 0.5) line = dashV;
    level = endLv;
  } else if (sum < 0.5) {
    line = lit(yc, level > 0.5 ? hiY : loY) * dashH;
  } else {
    float ex = ceil((pos - u_colOff) / u_colScale * u_dpr - 0.5) + 0.5;
    level = x < ex ? startLv : endLv;
    line = lit(yc, level > 0.5 ? hiY : loY) * dashH;
    bool connector = u_colScale >= 1.0 || floor(x) == floor(ex);
    if (connector && startLv != endLv && yc >= hiY - u_dpr * 0.5 && yc < loY + u_dpr * 0.5) line = max(line, dashV);
  }
  float fill = (u_fill > 0.5 && level > 0.5 && yc > hiY + u_dpr * 0.5 && yc < loY - u_dpr * 0.5) ? 0.16 : 0.0;
  float ink = clamp(max(line, fill), 0.0, 1.0) * u_ink * (replay ? 0.22 : 1.0);
  outColor = vec4(mix(bg, col.rgb, ink), 1.0);
}`;
}
