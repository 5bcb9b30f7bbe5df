#!/usr/bin/env bash
# scripts/setup on a machine without sudo: as root it installs the packages
# itself; as another user it asks sudo for that step alone. Runs a copy of
# the script against stubs, so nothing is installed or fetched.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/tree/scripts" "$t/tree/ui" "$t/tree/server/script/engine" "$t/bin" "$t/qjs"
cp "$src/scripts/setup" "$t/tree/scripts/setup"
cp "$src/ui/package-lock.json" "$t/tree/ui/"
# The engine's patches, in the order the script applies them.
patches=()
for p in $(sed -n 's/^qjs_patches=(\(.*\))$/\1/p' "$t/tree/scripts/setup" | grep -o 'quickjs-[a-z0-9-]*\.patch'); do
  cp "$src/server/script/engine/$p" "$t/tree/server/script/engine/"
  patches+=("$t/tree/server/script/engine/$p")
done
((${#patches[@]} > 0))
# The engine sources count as unpacked already.
tgz=$(sed -n 's/^qjs_tgz_sha256=//p' "$t/tree/scripts/setup")
echo "$tgz $(sha256sum "${patches[@]}" | cut -d' ' -f1 | paste -sd' ')" >"$t/qjs/.quarvel-stamp"

log="$t/log"
stub() { printf '#!/usr/bin/env bash\n%s\n' "$2" >"$t/bin/$1"; chmod +x "$t/bin/$1"; }
stub dpkg-query 'exit 1'                               # every package missing
stub apt-get "echo \"apt-get \$1\" >>'$log'"
stub npm "echo npm >>'$log'; mkdir -p node_modules"

if ((EUID == 0)); then
  expected=$'apt-get update\napt-get install\nnpm'
else
  # Not root: the package step goes through sudo, stubbed to run it.
  stub sudo 'shift; echo sudo >>'"'$log'"'; exec "$@"'
  expected=$'sudo\napt-get update\nsudo\napt-get install\nnpm'
fi
PATH="$t/bin:$PATH" QUARVEL_QUICKJS_DIR="$t/qjs" bash "$t/tree/scripts/setup"
got=$(cat "$log")
if [[ "$got" != "$expected" ]]; then
  echo "FAIL: expected"$'\n'"$expected"$'\n'"got"$'\n'"$got"
  exit 1
fi
echo "setup test passed"
