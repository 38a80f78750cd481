#!/usr/bin/env bash
# The web page's e2e test: web_e2e.sh PAGE_FOLDER ZELK_CAPTURE ZSS_RENDER OUT
# The native references first (zelk-capture's frames at the same fixed step and size, zss-render's
# render of the module in the show's profile, --strict), then the page in headless Chromium
# (web_e2e.mjs), then the comparison (web_compare.py). About 30 s on two cores.
set -euo pipefail
page=$1 capture=$2 render=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$here/../../..
rm -rf "$out"
mkdir -p "$out"
"$capture" --quiet --fps 10 --seconds 12.1 --size 640x480 "$out/capture/"
"$render" --strict --seconds 14 "$root/resources/ZORODO03.IT" "$out/render.wav" >/dev/null 2>&1
node "$here/web_e2e.mjs" "$page" "$out"
/usr/bin/python3 "$here/web_compare.py" "$out" "$out/capture" "$out/render.wav"
