#!/usr/bin/env bash
# The main job, as a newcomer runs it: installs what is missing, builds in
# Release, makes a seeded synthetic sample (a phantom particle image and a
# small map) and runs it through the tools. Prints one line per step naming
# what it wrote, and writes demo-out/index.html showing the pictures with
# their captions. Needs no standard input.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps </dev/null
build=${ZEM_DEMO_BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEM_BUILD_TESTS=OFF >/dev/null
echo "== Building Zem (Release) in $build ..."
if ! cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >"$build/demo-build.log" 2>&1; then
  cat "$build/demo-build.log"
  exit 1
fi

bin=$(cd "$build/bin" && pwd)
out=${ZEM_DEMO_OUT:-$PWD/demo-out}
rm -rf "$out"
mkdir -p "$out"
cd "$out"
log=$out/demo.log
: >"$log"
start=$(date +%s)

# run TOOL ARGS...: runs a tool with its messages in demo.log; on failure
# shows the end of the log and stops.
run() {
  local tool=$1
  shift
  echo "\$ zem-$tool $*" >>"$log"
  if ! "$bin/zem-$tool" "$@" </dev/null >>"$log" 2>&1; then
    echo "demo: zem-$tool $* failed; the end of $log:" >&2
    tail -n 5 "$log" >&2
    exit 1
  fi
}

# wrote STEP FILE...: the one line per step.
wrote() {
  local step=$1
  shift
  printf '%-34s wrote %s\n' "$step" "$*"
}

# figure FILE CAPTION: a picture for index.html, in the order of the steps.
figures=()
figure() { figures+=("$1"$'\t'"$2"); }

echo "== The pipeline (outputs in $out)"

# 1. The sample: a phantom particle image and a small map, seeded.
run phantom -o particle.mrc -kind particle -n 256 -length 3
run phantom -o specimen.mrc -kind particle -n 256 -length 3 -noise 0.5 -seed 7
run phantom -o map.mrc -kind map -n 32 -length 4
run png -i particle.mrc -o particle.png
run png -i map.mrc -o map-sections.png -z 8:23 -columns 8
wrote "1 sample particle and map" particle.mrc specimen.mrc map.mrc particle.png map-sections.png
figure particle.png "Phantom particle, 256 x 256 pixels of 3 A (zem-phantom)"
figure map-sections.png "Sections 8 to 23 of the 32^3 phantom map (zem-png gallery)"

# 2. The microscope: a CTF parameter file, checked, tabulated and plotted,
#    and the noisy specimen as the microscope records it.
cat >microscope.ctf <<'EOF'
kV 200
defocus 15000
Cs 2.0
AoverP 0.1
Ai 0.03
EOF
run ctf -c microscope.ctf -mode check -o ctf-check.txt
run ctf -c microscope.ctf -mode weight -w 1 -rmax 0.17 -n 500 -o ctf-weights.txt -plot ctf.svg
run ctf -c microscope.ctf -mode simulate -i specimen.mrc -o observed.mrc
run png -i observed.mrc -o observed.png -scale sigma -clip 3
wrote "2 CTF check, plot and simulation" ctf-check.txt ctf-weights.txt ctf.svg observed.mrc observed.png
figure ctf.svg "CTF at 200 kV, 1.5 um underfocus, Cs 2 mm (zem-ctf -mode weight -plot)"
figure observed.png "The noisy specimen as recorded through that CTF (zem-ctf -mode simulate)"

# 3. Its power spectrum: the Thon rings.
run spectrum -i observed.mrc -o spectrum.txt -plot spectrum.svg -png spectrum.png -width 1
wrote "3 power spectrum" spectrum.txt spectrum.svg spectrum.png
figure spectrum.png "Log power spectrum of the recorded image: Thon rings (zem-spectrum -png)"
figure spectrum.svg "Radial power spectrum (zem-spectrum -plot)"

# 4. The map turned by Euler angles, then smoothed with edges kept.
run rotate -i map.mrc -o map-rotated.mrc -euler ZOYR 30 60 0 -interp cubic
run bilateral -i map-rotated.mrc -o map-filtered.mrc -sigma-space 1.5 -sigma-density 0.2
run png -i map-filtered.mrc -o map-filtered.png -z 8:23 -columns 8
wrote "4 rotation and bilateral filter" map-rotated.mrc map-filtered.mrc map-filtered.png
figure map-filtered.png "The map turned by ZOYR 30 60 0 and bilateral-filtered (zem-rotate, zem-bilateral)"

# 5. The sinogram of the particle: its projections over a full turn.
run sinogram -i particle.mrc -o sinogram.mrc -dphi 1
run png -i sinogram.mrc -o sinogram.png
wrote "5 sinogram" sinogram.mrc sinogram.png
figure sinogram.png "Sinogram of the particle: one projection per degree, 0 at the bottom (zem-sinogram)"

# 6. Contours of the turned map.
run contour -i map-filtered.mrc -o map-contours.svg -axis z -z 16 -level 0.3
wrote "6 contours of the turned map" map-contours.svg
figure map-contours.svg "Contour at density 0.3 through the turned map's middle section (zem-contour)"

# 7. Significance: eight noisy copies of the particle against eight images
#    of noise alone, pixel by pixel.
: >set-a.list
: >set-b.list
for seed in 1 2 3 4 5 6 7 8; do
  run phantom -o "a$seed.mrc" -kind particle -n 128 -noise 0.8 -seed "$seed"
  run phantom -o "b$seed.mrc" -kind empty -n 128 -noise 0.8 -seed "$((seed + 100))"
  echo "a$seed.mrc" >>set-a.list
  echo "b$seed.mrc" >>set-b.list
done
run png -i a1.mrc -o noisy.png
run arith -i set-a.list -o mean-a.mrc -type mean
run png -i mean-a.mrc -o mean-a.png
run ttest -i1 set-a.list -i2 set-b.list -o t-map.mrc -p t-prob.mrc
run png -i t-map.mrc -o t-map.png -scale percentile -clip 1
wrote "7 t map of two noisy sets" noisy.png mean-a.png t-map.mrc t-prob.mrc t-map.png
figure noisy.png "One of eight noisy copies of the particle (noise SD 0.8)"
figure mean-a.png "Mean of the eight copies (zem-arith -type mean)"
figure t-map.png "Welch t map: the eight copies against eight noise-only images (zem-ttest)"

# The page: every picture with its caption, side by side.
{
  cat <<'EOF'
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Zem demo pipeline</title>
<style>
body { font-family: sans-serif; margin: 1.5em; }
.row { display: flex; flex-wrap: wrap; gap: 1.5em; }
figure { margin: 0; }
figure img { display: block; max-width: 640px; min-width: 256px; image-rendering: pixelated; border: 1px solid #ccc; }
figcaption { font-size: 0.9em; max-width: 400px; margin-top: 0.3em; }
</style>
</head>
<body>
<h1>Zem demo pipeline</h1>
<p>A seeded synthetic sample run through the zem tools by scripts/demo.sh.</p>
<div class="row">
EOF
  for f in "${figures[@]}"; do
    file=${f%%$'\t'*}
    caption=${f#*$'\t'}
    printf '<figure><img src="%s" alt="%s"><figcaption>%s</figcaption></figure>\n' \
      "$file" "$file" "$caption"
  done
  cat <<'EOF'
</div>
</body>
</html>
EOF
} >index.html
wrote "page" index.html
echo "== Done in $(( $(date +%s) - start )) s after the build; open $out/index.html"
