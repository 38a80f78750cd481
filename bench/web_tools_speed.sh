#!/usr/bin/env bash
# The player and the decoder as the web page runs them (WebAssembly with 128-bit vectors, in node's V8,
# the engine Chromium runs the page in) beside the native Release tools: zss-render of the show's
# module for 600 s and jpeg-decode of a large baseline JPEG, ROUNDS times each, pinned to one core.
# Both outputs are compared byte for byte. Needs make web and make release (their libraries and tools).
#   bench/web_tools_speed.sh [CPU] [ROUNDS] [JPEG]
# A large JPEG is made from the lomiri wallpaper with cjpeg when none is given.
set -euo pipefail
cpu=${1:-2} rounds=${2:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
web=$root/build/web-build native=$root/build/release/tools out=$root/build/web-tools
mkdir -p "$out"
jpeg=${3:-$out/large.jpg}
if [ ! -f "$jpeg" ]; then
  djpeg /usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg | cjpeg -quality 90 -sample 2x2 >"$jpeg"
fi
export NODE_PATH=/usr/share/nodejs
includes=()
for d in "$web"/include/*; do includes+=("-I$d"); done
flags=(-O3 -msimd128 -pthread -std=c++20 "${includes[@]}" -I"$root" -sNODERAWFS=1 -sINITIAL_MEMORY=512MB -sEXIT_RUNTIME=1)
em++ "${flags[@]}" -o "$out/zss-render.js" "$root"/tools/zss-render/main.cpp \
  "$root"/tools/common/{mix_ring,wav_writer,tool_files,tool_system_posix,tool_options}.cpp "$web"/zss/libzelk_zss.a "$web"/shell/libzelk_shell.a \
  "$web"/platform/libzelk_platform.a "$web"/runtime/libzelk_runtime.a 2>/dev/null
# (jpeg-decode's allocation.cpp is the Linux tool's page-populating allocator: left out.)
em++ "${flags[@]}" -o "$out/jpeg-decode.js" "$root"/tools/jpeg-decode/jpeg_decode.cpp \
  "$root"/tools/common/{tool_files,tool_system_posix,tool_options}.cpp \
  "$web"/jpeg/libzelk_jpeg.a "$web"/runtime/libzelk_runtime.a 2>/dev/null
module=$root/resources/ZORODO03.IT
seconds() { /usr/bin/time -f %e taskset -c "$cpu" "$@" 2>&1 >/dev/null | tail -1; }
wasm=(node --no-experimental-fetch)
for r in $(seq "$rounds"); do
  echo "round $r: player 600 s: native $(seconds "$native/zss-render/zss-render" --seconds 600 "$module" "$out/n.wav") s," \
       "wasm $(seconds "${wasm[@]}" "$out/zss-render.js" --seconds 600 "$module" "$out/w.wav") s" \
       "(start-up alone $(seconds "${wasm[@]}" "$out/zss-render.js" --seconds 1 "$module" "$out/s.wav") s);" \
       "decoder: native $(seconds "$native/jpeg-decode/jpeg-decode" --quiet "$jpeg" /dev/null) s," \
       "wasm $(seconds "${wasm[@]}" "$out/jpeg-decode.js" --quiet "$jpeg" /dev/null) s" \
       "(start-up alone $(seconds "${wasm[@]}" "$out/jpeg-decode.js" --quiet "$root/resources/zelk2.jpg" /dev/null) s)"
done
cmp "$out/n.wav" "$out/w.wav" && echo "the two renders are byte-identical"
"$native/jpeg-decode/jpeg-decode" --quiet "$jpeg" "$out/n.ppm" && "${wasm[@]}" "$out/jpeg-decode.js" --quiet "$jpeg" "$out/w.ppm" &&
  cmp "$out/n.ppm" "$out/w.ppm" && echo "the two decodes are byte-identical"
rm -f "$out"/{n,w,s}.wav "$out"/{n,w}.ppm
