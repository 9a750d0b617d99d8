#!/usr/bin/env bash
# The main job: the headless host loads the built deliverables and shows what they do.
set -euo pipefail
build=${1:-build/default}
host="$build/tools/flarion-host/flarion-host"
for m in "$build"/plugins/*.so; do
  "$host" info "$m"
  echo
done
