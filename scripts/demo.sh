#!/usr/bin/env bash
# The main job: the headless host loads the built deliverables and renders the example projects.
set -euo pipefail
build=${1:-build/default}
host="$build/tools/flarion-host/flarion-host"
out="$build/demo"
mkdir -p "$out"
for m in "$build"/plugins/*.so; do
  "$host" info "$m" > "$out/$(basename "$m" .so).info.txt"
  [ "$(basename "$m")" = FlarionPanel.so ] && continue  # the panel is no effect: no parameters
  "$host" params "$m" > "$out/$(basename "$m" .so).params.txt"
  echo "$(basename "$m"): $(grep -c '' "$out/$(basename "$m" .so).params.txt") lines of parameters"
done
# The main effect's banner as the effect controls would show it, both themes, 1x and 2x.
"$host" controls "$build/plugins/Flarion.so" "$out/controls"
# Every curve and gradient editor of the node effects, and two editing sessions played by the host.
for m in "$build"/plugins/*.so; do
  case "$(basename "$m")" in Flarion.so | Transform.so | FlarionPanel.so) continue ;; esac
  "$host" controls "$m" "$out/controls" > /dev/null
done
"$host" controls "$build/plugins/Force.so" "$out/controls/force-session" --param 3 \
  --events examples/controls/force-curve.events > "$out/controls/force-session.txt"
"$host" controls "$build/plugins/Particle.so" "$out/controls/gradient-session" --param 18 \
  --events examples/controls/particle-gradient.events > "$out/controls/gradient-session.txt"
# The example projects, frame by frame.
"$host" render examples/node-graph.json "$out/node-graph" --frames 0-4
# The main effect over its four seconds (25 frames a second). Its first frames hold only a few
# new particles; from the second tenth on they cover a few per cent of the frame (printed
# below), white on transparency.
main_frames="20 40 60 80 99"
for f in $main_frames; do
  "$host" render examples/main-effect.json "$out/main-effect" --frames "$f-$f"
  # The same frame on the host's OpenCL device.
  "$host" render examples/main-effect.json "$out/main-effect-opencl" --frames "$f-$f" --gpu opencl
done
for f in $main_frames; do
  python3 scripts/png_coverage.py "$out/main-effect/frame_$(printf %04d "$f").png"
done
# Rectangle and Texture cards turned by their motion, on the CPU and on the OpenCL device.
"$host" render examples/cards.json "$out/cards" --frames 38-40
"$host" render examples/cards.json "$out/cards-opencl" --frames 38-40 --gpu opencl
# Replica copies (a Grid on the Particle, an Offset spiral on every system) under a Transform that
# turns and follows a moving null, on the CPU and on the OpenCL device.
"$host" render examples/replica.json "$out/replica" --frames 0-59
"$host" render examples/replica.json "$out/replica/opencl" --frames 0-59 --gpu opencl
# Model spheres turned by random angles and rotation speeds, and Faces square to their motion:
# ray-traced 3D instances on the CPU and on the OpenCL device.
"$host" render examples/instances.json "$out/instances" --frames 38-40
"$host" render examples/instances.json "$out/instances-opencl" --frames 38-40 --gpu opencl
# Feathered Sphere particles under a spot, a point and an ambient light layer, with the sky of a
# hidden HDRI Source footage layer, on the CPU and on the OpenCL device.
"$host" render examples/lights.json "$out/lights" --frames 38-40
"$host" render examples/lights.json "$out/lights-opencl" --frames 38-40 --gpu opencl
# Particle scene files straight through the render build and the CPU renderer.
mkdir -p "$out/draw"
for scene in examples/draw/*.json; do
  "$host" draw "$scene" "$out/draw/$(basename "$scene" .json).png"
done
# What the main effect reads of its layers: clip masks, emission and text outlines, lights.
"$host" outlines examples/outlines.json "$out/outlines" --frame 0
"$host" outlines examples/outlines.json "$out/outlines" --frame 90 --downsample 2
# One frame's scene capture of the example, as JSON.
"$host" snapshot examples/scene.json --frame 30 --layer 6 --hash-frames 0-30 > "$out/scene-snapshot.json"
# The births of the example's systems, Emitter- and Auxiliary-fed, per layer and frame: CSV and a scatter over the layer.
"$host" births examples/births.json "$out/births" --frames 0-60 > /dev/null
# The step-wise simulation: two streams meeting under gravity and collisions, stepped frame by
# frame, the states saved to the copy's cache folder, every frame drawn; then frame 59 alone in
# a new process, which starts from its saved state.
rm -rf "$out/simulate"
mkdir -p "$out/simulate"
cp examples/simulation.json "$out/simulate/simulation.json"
"$host" press "$out/simulate/simulation.json" --layer 1 --button browse --answer "$PWD/$out/simulate/cache" > /dev/null
"$host" simulate "$out/simulate/simulation.json" "$out/simulate/frames" --frames 0-59 --gravity 100 --collisions \
  --save-states > "$out/simulate/frames.txt"
tail -n 1 "$out/simulate/frames.txt"
for scene in "$out"/simulate/frames/frame_*.json; do
  "$host" draw "$scene" "${scene%.json}.png" > /dev/null
done
"$host" simulate "$out/simulate/simulation.json" "$out/simulate/again" --frames 59 --gravity 100 --collisions |
  tee "$out/simulate/again.txt"
# What the node panel shows of the example's layer: nodes after the repairs, wires, pending writes.
"$host" graph examples/panel-graph.json | tee "$out/panel-graph.txt"
# The node panel's states painted at scales 1, 1.5 and 2, and its kind icons, for looking at.
"$build/tests/panel/panel-states" "$out/panel" "$build/plugins"
# The node panel opened on a project: a drag wires its Emitter to its Particle, at 96 and 144 DPI.
"$host" panel examples/panel.json "$out/panel/connect" --script examples/panel-connect.events
"$host" panel examples/panel.json "$out/panel/connect-144dpi" --dpi 144 --size 600x750 \
  --script examples/panel-connect-144dpi.events
# Null controllers: the Emitter's Controller pressed twice, the Motion Path's Path Null once, the
# Particle's OBJ File answered with the example model; a user script keys the newer controller.
cp examples/controllers.json "$out/controllers.json"
"$host" press "$out/controllers.json" --layer 1 --effect 2 --param 30
"$host" press "$out/controllers.json" --layer 1 --effect 2 --param 30
"$host" press "$out/controllers.json" --layer 1 --effect 4 --param 2
"$host" press "$out/controllers.json" --layer 1 --effect 3 --param 6 --answer "$PWD/examples/cube.obj"
"$host" script "$out/controllers.json" examples/controllers.jsx
mkdir -p "$out/controllers-snapshots"
for f in $(seq 0 30); do
  "$host" snapshot "$out/controllers.json" --frame "$f" --layer 1 > "$out/controllers-snapshots/frame-$f.json"
done
"$host" render "$out/controllers.json" "$out/controllers" --frames 0-30
cat <<EOF
written to $out; the pictures, by part:
  frames       $out/main-effect/ (main-effect-opencl/: the same frames on OpenCL),
               $out/node-graph/, $out/controllers/, $out/cards/, $out/replica/,
               $out/instances/, $out/lights/ (each with its OpenCL twin)
  draw scenes  $out/draw/
  editors      $out/controls/ (the main effect's banner, every curve and gradient editor;
               force-session/ and gradient-session/: two editing sessions)
  panel        $out/panel/ (its states and kind icons; connect/ and connect-144dpi/: the drag)
  outlines     $out/outlines/
  births       $out/births/
EOF
