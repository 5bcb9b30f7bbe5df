#!/usr/bin/env bash
# Decoded texts, script strings, device descriptions and file names are set as
# text, never as HTML: innerHTML (and its relatives) may appear only in the
# files listed here.
set -euo pipefail
cd "$(dirname "$0")/../../ui/src"
allowed=()
found=$(grep -rlE 'innerHTML|outerHTML|insertAdjacentHTML|document\.write' --include='*.ts' --include='*.tsx' . || true)
status=0
for f in $found; do
  ok=0
  for a in "${allowed[@]}"; do [[ "$f" == "./$a" ]] && ok=1; done
  if ((ok == 0)); then
    echo "innerHTML-like use outside the allow-list: ui/src/${f#./}" >&2
    status=1
  fi
done
exit $status
