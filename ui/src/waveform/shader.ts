// The trace pass: flat rectangles built on the CPU (traceGeometry.ts), so each
// fragment costs almost nothing; only dashes and the provisional stripes are
// worked out per pixel.

export const VERTEX = `#version 300 es
in vec2 a_pos;
in vec4 a_color;
in vec2 a_style;
uniform vec2 u_size;
out vec4 v_color;
flat out vec2 v_style;
void main() {
  v_color = a_color;
  v_style = a_style;
  gl_Position = vec4(a_pos.x / u_size.x * 2.0 - 1.0, 1.0 - a_pos.y / u_size.y * 2.0, 0.0, 1.0);
}`;

const vec3Of = (rgb: [number, number, number]) => `vec3(${rgb.map((c) => c.toFixed(4)).join(", ")})`;

export function fragmentSource(warn: [number, number, number]): string {
  return `#version 300 es
precision highp float;
uniform vec2 u_size;
uniform float u_yOffset;
uniform float u_dpr;
in vec4 v_color;
flat in vec2 v_style;
out vec4 outColor;
const vec3 WARN = ${vec3Of(warn)};

void main() {
  float x = gl_FragCoord.x;
  float y = (u_size.y - gl_FragCoord.y) + u_yOffset;
  int s = int(v_style.x + 0.5);
  if (s == 1 && mod(x, 7.0 * u_dpr) >= 4.0 * u_dpr) discard;
  if (s == 2 && mod(y, 7.0 * u_dpr) >= 4.0 * u_dpr) discard;
  vec4 c = v_color;
  if (s >= 3) {
    vec3 bg = s == 4 ? c.rgb / 0.75 : c.rgb;
    float u = mod((x - (v_style.y - y)) / u_dpr, 12.0);
    float d = min(u, 12.0 - u) * 0.70710678;
    float stripe = 1.0 - smoothstep(1.0, 2.0, d);
    bg = mix(bg, WARN, 0.05);
    bg = mix(bg, WARN, 0.16 * stripe);
    if (s == 4) bg *= 0.75;
    c = vec4(bg, 1.0);
  }
  outColor = c;
}`;
}

/** Solid rectangles, most of a frame's pixels: the colour and nothing else. */
export const PLAIN_FRAGMENT = `#version 300 es
precision highp float;
in vec4 v_color;
out vec4 outColor;
void main() {
  outColor = v_color;
}`;
