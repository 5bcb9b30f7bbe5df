#!/usr/bin/env bash
# scripts/run on a fresh clone builds the page before the programs, builds it
# again only when a source is newer, leaves the benchmarks to --bench and
# builds no page for the server alone. Runs a copy of the script against
# stubs of npm, cmake and the programs, so nothing is built.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
tree="$t/tree"
mkdir -p "$tree/scripts" "$tree/ui/src" "$tree/ui/public" "$tree/ui/node_modules" "$t/bin"
cp "$src/scripts/run" "$tree/scripts/run"
for f in index.html package.json package-lock.json tsconfig.json vite.config.ts src/main.ts public/favicon.png; do
  echo x >"$tree/ui/$f"
done
log="$t/log"
stub() { printf '#!/usr/bin/env bash\n%s\n' "$2" >"$t/bin/$1"; chmod +x "$t/bin/$1"; }
stub npm "echo \"npm \$*\" >>'$log'; mkdir -p dist; echo page >dist/index.html"
stub cmake "echo \"cmake \$*\" >>'$log'"
mkdir -p "$tree/build-release/desktop" "$tree/build-release/server/main"
printf '#!/usr/bin/env bash\necho "quarvel $*" >>%q\n' "$log" >"$tree/build-release/desktop/quarvel"
printf '#!/usr/bin/env bash\necho "quarvel-server $*" >>%q\n' "$log" >"$tree/build-release/server/main/quarvel-server"
chmod +x "$tree/build-release/desktop/quarvel" "$tree/build-release/server/main/quarvel-server"

failures=0
# check <name> <expected log> <run arguments...>
check() {
  local name=$1 expected=$2
  shift 2
  : >"$log"
  PATH="$t/bin:$PATH" bash "$tree/scripts/run" "$@" >"$t/out" 2>&1 || echo "exit $?" >>"$log"
  local got
  got=$(cat "$log")
  if [[ "$got" != "$expected" ]]; then
    echo "FAIL ($name): expected"$'\n'"$expected"$'\n'"got"$'\n'"$got"$'\n'"output:"; cat "$t/out"
    failures=$((failures + 1))
  fi
}
configure="cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release"
programs="cmake --build build-release --target quarvel quarvel-server"

check "fresh clone: the page first, no benchmarks" \
  "npm run --silent build"$'\n'"$configure"$'\n'"$programs"$'\n'"quarvel --x" --x
grep -qx "scripts/run: building the page (ui/dist: npm run build)" "$t/out" ||
  { echo "FAIL: no line says the page is being built:"; cat "$t/out"; failures=$((failures + 1)); }

check "the page is current" "$configure"$'\n'"$programs"$'\n'"quarvel "

for f in src/main.ts public/favicon.png index.html package-lock.json vite.config.ts; do
  touch -d '1 minute ago' "$tree/ui/dist/index.html"
  touch "$tree/ui/$f"
  check "$f is newer than the page" "npm run --silent build"$'\n'"$configure"$'\n'"$programs"$'\n'"quarvel "
done

check "the benchmarks on request" "$configure"$'\n'"cmake --build build-release --target benchmarks" --bench

rm -rf "$tree/ui/dist"
check "the server alone builds no page" \
  "$configure"$'\n'"cmake --build build-release --target quarvel-server"$'\n'"quarvel-server --listen 127.0.0.1:1" \
  --listen 127.0.0.1:1

rm -rf "$tree/ui/node_modules"
check "no packages: setup first" "exit 1"
grep -q "run bash scripts/setup first" "$t/out" || { echo "FAIL: no hint at scripts/setup:"; cat "$t/out"; failures=$((failures + 1)); }

((failures == 0)) || exit 1
echo "run script test passed"
