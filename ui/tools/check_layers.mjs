// The page's layers, lowest first. A file may import a lower layer, never a
// higher one, nor a sibling of its own layer; a feature imports another
// feature only through its public module (its index), and features never
// import each other in a circle. Tests are held to the same rules; what they
// share sits in testing/, below everything. Exits 1 on any stray import.
import fs from "node:fs";
import path from "node:path";

const FEATURES = [
  "waveform",
  "annotate",
  "capture",
  "views",
  "scripts",
  "files",
  "home",
  "status",
  "update",
  "about",
  "panels",
  "settings-dialog",
];

const LAYERS = [
  ["testing", "host", "format", "devices"],
  ["settings"],
  ["theme"],
  ["protocol"],
  ["link"],
  ["stores"],
  ["session", "control"],
  ["viewmodel"],
  ["kit"],
  ["shell"],
  FEATURES,
  ["app"],
  ["main"],
];

const src = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../src");
const layerOf = new Map(LAYERS.flatMap((names, i) => names.map((n) => [n, i])));
const isFeature = new Set(FEATURES);
const problems = [];

/** The top entry of ui/src a path belongs to: its folder, or a root file's name without the extension. */
function topOf(file) {
  const [first, ...rest] = path.relative(src, file).split(path.sep);
  return rest.length ? first : first.replace(/\.[^.]+$/, "");
}

function sources(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return sources(p);
    return /\.(ts|tsx)$/.test(e.name) ? [p] : [];
  });
}

const IMPORT_PATTERN = /(?:^|[\s;}])(?:import|export)\s[^"';]*?\bfrom\s*["']([^"']+)["']|\bimport\s*\(\s*["']([^"']+)["']\s*\)|(?:^|[\s;])import\s*["']([^"']+)["']/gm;

/** A feature's public module: index.ts or index.tsx directly in its folder. */
function isPublic(target, feature) {
  const rel = path.relative(path.join(src, feature), target);
  return rel === "" || rel === "index" || /^index\.tsx?$/.test(rel);
}

for (const top of fs.readdirSync(src)) {
  const name = top.replace(/\.(ts|tsx|css)$/, "");
  if (/\.test\.tsx?$/.test(top) || /\.d\.ts$/.test(top)) continue;
  if (!layerOf.has(name)) problems.push(`ui/src/${top}: not on any layer (add it to ui/tools/check_layers.mjs)`);
}

const featureEdges = new Map();
for (const file of sources(src)) {
  const from = topOf(file);
  const text = fs.readFileSync(file, "utf8");
  for (const m of text.matchAll(IMPORT_PATTERN)) {
    const imported = m[1] ?? m[2] ?? m[3];
    if (!imported.startsWith(".")) continue;
    const target = path.resolve(path.dirname(file), imported);
    const where = `ui/src/${path.relative(src, file)}: imports "${imported}"`;
    if (!target.startsWith(src + path.sep)) {
      problems.push(`${where}, outside ui/src`);
      continue;
    }
    const to = topOf(target);
    if (to === from) continue;
    const a = layerOf.get(from);
    const b = layerOf.get(to);
    if (a === undefined || b === undefined) continue; // reported above
    if (b > a) problems.push(`${where}, a higher layer (${to} above ${from})`);
    else if (b === a && !(isFeature.has(from) && isFeature.has(to))) problems.push(`${where}, a sibling of its layer`);
    else if (b === a && !isPublic(target, to)) problems.push(`${where}, inside another feature (use ${to}/index)`);
    else if (b === a) {
      if (!featureEdges.has(from)) featureEdges.set(from, new Set());
      featureEdges.get(from).add(to);
    }
  }
}

// Features through their public modules: no circle.
const state = new Map();
function visit(f, trail) {
  if (state.get(f) === "done") return;
  if (state.get(f) === "open") {
    problems.push(`features import each other in a circle: ${[...trail.slice(trail.indexOf(f)), f].join(" -> ")}`);
    return;
  }
  state.set(f, "open");
  for (const g of featureEdges.get(f) ?? []) visit(g, [...trail, f]);
  state.set(f, "done");
}
for (const f of FEATURES) visit(f, []);

for (const p of problems) console.error(p);
if (problems.length) {
  console.error(`${problems.length} import(s) break the page's layers`);
  process.exit(1);
}
