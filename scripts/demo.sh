#!/usr/bin/env bash
# The main job: the headless host loads the built deliverables and shows what they do.
set -euo pipefail
build=${1:-build/default}
host="$build/tools/flarion-host/flarion-host"
for m in "$build"/plugins/*.so; do
  "$host" info "$m"
  echo
done
# The main effect's banner as the effect controls would show it, both themes, 1x and 2x.
mkdir -p "$build/controls"
"$host" controls "$build/plugins/Flarion.so" "$build/controls"
