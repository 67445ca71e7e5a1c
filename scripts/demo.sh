#!/usr/bin/env bash
# The main job, as a newcomer runs it: installs what is missing, builds in
# Release, makes a seeded synthetic sample (a phantom particle image and a
# small map) and runs it through the tools. Prints one line per step naming
# what it wrote, and writes demo-out/index.html: every step under a heading
# with the exact commands that made it, its pictures with captions and their
# grey-scale ranges, and a link to the log of every command. Needs no
# standard input. ZEM_DEMO_TOOLS=<folder of built zem-* tools> skips the
# installation and the build (the tests run the demo on their own build).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${ZEM_DEMO_TOOLS:-}" ]; then
  bin=$(cd "$ZEM_DEMO_TOOLS" && pwd)
else
  scripts/install-deps </dev/null
  build=${ZEM_DEMO_BUILD_DIR:-build/release}
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEM_BUILD_TESTS=OFF >/dev/null
  echo "== Building Zem (Release) in $build ..."
  if ! cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >"$build/demo-build.log" 2>&1; then
    cat "$build/demo-build.log"
    exit 1
  fi
  bin=$(cd "$build/bin" && pwd)
fi

out=${ZEM_DEMO_OUT:-$PWD/demo-out}
rm -rf "$out"
mkdir -p "$out"
cd "$out"
log=$out/demo.log
: >"$log"
start=$(date +%s)

# The page is built step by step: a heading, the commands as they ran, the
# figures. html TEXT escapes text for the page.
page_body=""
html() {
  local t=${1//&/&amp;}
  t=${t//</&lt;}
  t=${t//>/&gt;}
  printf '%s' "${t//\"/&quot;}"
}

# step TITLE: starts a section of the page.
step_commands=""
step_figures=""
flush_step() {
  if [ -n "$step_title" ]; then
    page_body+="<section><h2>$(html "$step_title")</h2>"$'\n'
    page_body+="<pre class=\"commands\">$step_commands</pre>"$'\n'
    page_body+="<div class=\"row\">$step_figures</div></section>"$'\n'
  fi
  step_commands=""
  step_figures=""
}
step_title=""
step() {
  flush_step
  step_title=$1
}

# run TOOL ARGS...: runs a tool with its messages in demo.log and the command
# on the page; on failure shows the end of the log and stops.
run() {
  local tool=$1
  shift
  echo "\$ zem-$tool $*" >>"$log"
  step_commands+="$(html "\$ zem-$tool $*")"$'\n'
  if ! "$bin/zem-$tool" "$@" </dev/null >>"$log" 2>&1; then
    echo "demo: zem-$tool $* failed; the end of $log:" >&2
    tail -n 5 "$log" >&2
    exit 1
  fi
}

# note TEXT: a shell command that is not a tool (the page shows it too).
note() { step_commands+="$(html "\$ $1")"$'\n'; }

# wrote STEP FILE...: the one line per step.
wrote() {
  local step=$1
  shift
  printf '%-34s wrote %s\n' "$step" "$*"
}

# greyscale IMAGE SCALE [CLIP]: the grey scale of a picture zem-png made of
# IMAGE, in words, with the image's value range from zem-info.
greyscale() {
  "$bin/zem-info" -i "$1" -json | python3 -c '
import json, sys
s = json.load(sys.stdin)["statistics"]
scale, clip = sys.argv[1], sys.argv[2]
low, high, mean = (f"{s[k]:.4g}" for k in ("min", "max", "mean"))
if scale == "minmax":
    print(f"Grey scale: black {low}, white {high} (the smallest and largest value).")
elif scale == "gallery":
    print(f"Grey scale: black and white at the smallest and largest value of these sections;"
          f" the whole map spans {low} to {high}.")
elif scale == "percentile":
    print(f"Grey scale: black and white at the {clip} and {100 - float(clip):g} percentiles;"
          f" the values span {low} to {high}.")
else:
    print(f"Grey scale: mean {mean} -+ {clip} standard deviations; the values span {low} to {high}.")
' "$2" "${3:-}"
}

# figure FILE CAPTION [GREYSCALE] [CLASS]: a picture of the current step.
figure() {
  local range=""
  [ -n "${3:-}" ] && range="<br><span class=\"range\">$(html "$3")</span>"
  step_figures+="<figure class=\"${4:-}\"><img src=\"$(html "$1")\" alt=\"$(html "$1")\">"
  step_figures+="<figcaption>$(html "$2")$range</figcaption></figure>"$'\n'
}

echo "== The pipeline (outputs in $out)"

# 1. The sample: a phantom particle image and a small map, seeded.
step "1. The sample: a phantom particle and a small map"
run phantom -o particle.mrc -kind particle -n 256 -length 3
run phantom -o specimen.mrc -kind particle -n 256 -length 3 -noise 0.5 -seed 7
run phantom -o map.mrc -kind map -n 32 -length 4
run png -i particle.mrc -o particle.png
run png -i map.mrc -o map-sections.png -z 8:23 -columns 8
wrote "1 sample particle and map" particle.mrc specimen.mrc map.mrc particle.png map-sections.png
figure particle.png "Phantom particle, 256 x 256 pixels of 3 A (zem-phantom)" \
  "$(greyscale particle.mrc minmax)"
figure map-sections.png "Sections 8 to 23 of the 32^3 phantom map, 8 to a row (zem-png gallery)" \
  "$(greyscale map.mrc gallery)" gallery

# 2. The microscope: a CTF parameter file, checked, tabulated and plotted,
#    and the noisy specimen as the microscope records it.
step "2. The microscope: CTF parameters, their curve, and the specimen recorded through them"
printf 'kV 200\ndefocus 15000\nCs 2.0\nAoverP 0.1\nAi 0.03\n' >microscope.ctf
note "printf 'kV 200\\ndefocus 15000\\nCs 2.0\\nAoverP 0.1\\nAi 0.03\\n' > microscope.ctf"
run ctf -c microscope.ctf -mode check -o ctf-check.txt
run ctf -c microscope.ctf -mode weight -w 1 -rmax 0.17 -n 500 -o ctf-weights.txt -plot ctf.svg
run ctf -c microscope.ctf -mode simulate -i specimen.mrc -o observed.mrc
run png -i observed.mrc -o observed.png -scale sigma -clip 3
wrote "2 CTF check, plot and simulation" ctf-check.txt ctf-weights.txt ctf.svg observed.mrc observed.png
figure ctf.svg "CTF at 200 kV, 1.5 um underfocus, Cs 2 mm (zem-ctf -mode weight -plot)"
figure observed.png "The noisy specimen as recorded through that CTF (zem-ctf -mode simulate)" \
  "$(greyscale observed.mrc sigma 3)"

# 3. Its power spectrum: the Thon rings.
step "3. The power spectrum of the recorded image"
run spectrum -i observed.mrc -o spectrum.txt -plot spectrum.svg -png spectrum.png -width 1
wrote "3 power spectrum" spectrum.txt spectrum.svg spectrum.png
figure spectrum.png "Log power spectrum of the recorded image: Thon rings (zem-spectrum -png)" \
  "Grey scale: the logarithm of the power, black at its smallest and white at its largest value."
figure spectrum.svg "Radial power spectrum (zem-spectrum -plot)"

# 4. The map turned by Euler angles, then smoothed with edges kept.
step "4. The map turned by Euler angles and smoothed with its edges kept"
run rotate -i map.mrc -o map-rotated.mrc -euler ZOYR 30 60 0 -interp cubic
run bilateral -i map-rotated.mrc -o map-filtered.mrc -sigma-space 1.5 -sigma-density 0.2
run png -i map-filtered.mrc -o map-filtered.png -z 8:23 -columns 8
wrote "4 rotation and bilateral filter" map-rotated.mrc map-filtered.mrc map-filtered.png
figure map-filtered.png "Sections 8 to 23 of the map turned by ZOYR 30 60 0 and bilateral-filtered (zem-rotate, zem-bilateral)" \
  "$(greyscale map-filtered.mrc gallery)" gallery

# 5. The sinogram of the particle: its projections over a full turn.
step "5. The sinogram of the particle"
run sinogram -i particle.mrc -o sinogram.mrc -dphi 1
run png -i sinogram.mrc -o sinogram.png
wrote "5 sinogram" sinogram.mrc sinogram.png
figure sinogram.png "Sinogram of the particle: one projection per degree, 0 at the bottom (zem-sinogram)" \
  "$(greyscale sinogram.mrc minmax)"

# 6. Contours of the turned map.
step "6. Contours of the turned map"
run contour -i map-filtered.mrc -o map-contours.svg -axis z -z 16 -level 0.3
wrote "6 contours of the turned map" map-contours.svg
figure map-contours.svg "Contour at density 0.3 through the turned map's middle section (zem-contour)"

# 7. Significance: eight noisy copies of the particle against eight images
#    of noise alone, pixel by pixel.
step "7. Significance: eight noisy copies of the particle against eight images of noise"
: >set-a.list
: >set-b.list
for seed in 1 2 3 4 5 6 7 8; do
  run phantom -o "a$seed.mrc" -kind particle -n 128 -noise 0.8 -seed "$seed"
  run phantom -o "b$seed.mrc" -kind empty -n 128 -noise 0.8 -seed "$((seed + 100))"
  echo "a$seed.mrc" >>set-a.list
  echo "b$seed.mrc" >>set-b.list
done
note "printf 'a%d.mrc\\n' 1 2 3 4 5 6 7 8 > set-a.list; printf 'b%d.mrc\\n' 1 2 3 4 5 6 7 8 > set-b.list"
run png -i a1.mrc -o noisy.png
run arith -i set-a.list -o mean-a.mrc -type mean
run png -i mean-a.mrc -o mean-a.png
run ttest -i1 set-a.list -i2 set-b.list -o t-map.mrc -p t-prob.mrc
run png -i t-map.mrc -o t-map.png -scale percentile -clip 1
run png -i t-prob.mrc -o t-prob.png
wrote "7 t map of two noisy sets" noisy.png mean-a.png t-map.mrc t-prob.mrc t-map.png t-prob.png
figure noisy.png "One of eight noisy copies of the particle (noise SD 0.8)" "$(greyscale a1.mrc minmax)"
figure mean-a.png "Mean of the eight copies (zem-arith -type mean)" "$(greyscale mean-a.mrc minmax)"
figure t-map.png "Welch t map: the eight copies against eight noise-only images (zem-ttest)" \
  "$(greyscale t-map.mrc percentile 1)"
figure t-prob.png "Probability map: the confidence that the means differ, in percent, signed as t (zem-ttest -p); white: copies brighter, mid-grey: no difference" \
  "$(greyscale t-prob.mrc minmax)"
flush_step

# The page: each step under its heading with its commands and pictures.
{
  cat <<'EOF'
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Zem demo pipeline</title>
<style>
body { font-family: sans-serif; margin: 1.5em; max-width: 1400px; }
h2 { margin-top: 1.5em; border-bottom: 1px solid #ccc; }
pre.commands { background: #f4f4f4; padding: 0.5em; white-space: pre-wrap; font-size: 0.85em; }
.row { display: flex; flex-wrap: wrap; gap: 1.5em; align-items: flex-start; }
figure { margin: 0; }
figure img { display: block; width: 384px; height: auto; image-rendering: pixelated; border: 1px solid #ccc; background: #fff; }
figure.gallery img { width: 1024px; max-width: 100%; }
figcaption { font-size: 0.9em; max-width: 420px; margin-top: 0.3em; }
figure.gallery figcaption { max-width: 1024px; }
.range { color: #555; font-size: 0.9em; }
</style>
</head>
<body>
<h1>Zem demo pipeline</h1>
<p>A seeded synthetic sample run through the zem tools by <code>scripts/demo.sh</code>, in this
folder. Each step shows the commands exactly as they ran; <a href="demo.log">demo.log</a> holds
every command with the messages it printed.</p>
EOF
  printf '%s' "$page_body"
  cat <<'EOF'
</body>
</html>
EOF
} >index.html
wrote "page" index.html
echo "== Done in $(( $(date +%s) - start )) s after the build; open $out/index.html"
