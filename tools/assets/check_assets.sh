#!/bin/bash
# Checks the show's data files in DIR (default: the repository's resources/) against what the
# program and peer tools need, and that make_assets.py reproduces them byte for byte.
# One line per check; exits 1 if any check fails.
set -u
HERE="$(cd "$(dirname "$0")" && pwd)"
DIR="${1:-$HERE/../../resources}"
PY=/usr/bin/python3
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
failures=0

pass() { echo "PASS: $1"; }
fail() { echo "FAIL: $1${2:+ ($2)}"; failures=$((failures + 1)); }
check() {  # check NAME COMMAND...: passes when the command succeeds
  local name="$1"; shift
  local out
  if out="$("$@" 2>&1)"; then pass "$name"; else fail "$name" "$(echo "$out" | tail -3 | tr '\n' ' ')"; fi
}

# djpeg decodes to a PPM of the expected size.
jpeg_size() {
  djpeg -outfile "$TMP/$2.ppm" "$DIR/$2" || return 1
  local got
  got="$(head -c 20 "$TMP/$2.ppm" | tr '\n' ' ' | awk '{print $2 "x" $3}')"
  [ "$got" = "$1" ] || { echo "decoded size $got, expected $1"; return 1; }
}

# The segment lister's output holds every line pattern given, in order of the arguments.
segments_have() {
  local file="$1"; shift
  "$PY" "$HERE/segments.py" "$DIR/$file" > "$TMP/$file.seg" || return 1
  local pattern
  for pattern in "$@"; do
    grep -Eq -- "$pattern" "$TMP/$file.seg" || { echo "missing: $pattern"; return 1; }
  done
}

# APPn or COM segments between APP0 and the first DQT: at least one COM and one other APPn.
texture_extras() {
  "$PY" "$HERE/segments.py" "$DIR/zelk2.jpg" | awk '
    NR == 2 && $2 != "APP0" { bad = 1 }
    NR > 2 && !done { if ($2 == "COM") com++; else if ($2 ~ /^APP/) app++; else done = 1 }
    END { if (bad || !com || !app) { print "COM " com+0 ", other APPn " app+0; exit 1 } }'
}

module_renders() {
  local log="$TMP/openmpt.log"
  cp "$DIR/ZORODO03.IT" "$TMP/song.it"
  openmpt123 --render --force --no-float --output-type wav "$TMP/song.it" > "$log" 2>&1 \
    || { cat "$log"; return 1; }
  if grep -Eiv '^(openmpt123 v|copyright)' "$log" | grep -Eiq 'warn|error|unable|fail'; then
    grep -Ei 'warn|error|unable|fail' "$log"; return 1
  fi
  "$PY" - "$TMP/song.it.wav" <<'PYEOF'
import struct, sys, wave
with wave.open(sys.argv[1]) as w:
    frames = w.readframes(w.getnframes())
    seconds = w.getnframes() / w.getframerate()
values = struct.unpack("<%dh" % (len(frames) // 2), frames)
peak = max(abs(v) for v in values)
if seconds < 5 or peak < 3000:
    sys.exit("render of %.1f s with peak %d: too short or silent" % (seconds, peak))
PYEOF
}

module_header() {
  "$PY" - "$DIR/ZORODO03.IT" <<'PYEOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
cwt, cmwt, flags = struct.unpack_from("<HHH", data, 0x28)
problems = []
if data[:4] != b"IMPM": problems.append("no IMPM signature")
if cwt < 0x202: problems.append("created-with 0x%X below 0x202" % cwt)
if not flags & 4: problems.append("not in instrument mode")
if not flags & 8: problems.append("no linear slides")
if flags & 16: problems.append("old effects on")
sys.exit("; ".join(problems) or None)
PYEOF
}

# The soundtrack's own profile: IT 2.14 throughout, every sample compressed, small enough.
module_profile() {
  "$PY" - "$DIR/ZORODO03.IT" <<'PYEOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
ordnum, insnum, smpnum, patnum, cwt, cmwt = struct.unpack_from("<6H", data, 0x20)
problems = []
if (cwt, cmwt) != (0x214, 0x214): problems.append("versions 0x%X/0x%X" % (cwt, cmwt))
if len(data) > 65536: problems.append("%d bytes" % len(data))
base = 0xC0 + ordnum + 4 * insnum
for i in range(smpnum):
    header = struct.unpack_from("<I", data, base + 4 * i)[0]
    flags, length = data[header + 0x12], struct.unpack_from("<I", data, header + 0x30)[0]
    if length and not flags & 8: problems.append("sample %d not compressed" % (i + 1))
sys.exit("; ".join(problems) or None)
PYEOF
}

# openmpt123's view: channel count and the length before the song loops.
module_info() {
  local info; info="$(openmpt123 --info "$DIR/ZORODO03.IT" 2>&1)" || { echo "$info"; return 1; }
  local channels duration
  channels="$(echo "$info" | sed -n 's/^Channels\.*: *//p')"
  duration="$(echo "$info" | sed -n 's/^Duration\.*: *//p')"
  echo "channels $channels, duration $duration"
  [ "${channels:-0}" -ge 6 ] || return 1
  case "$duration" in 01:*|02:00.000) ;; *) return 1 ;; esac
}

# Schism Tracker, headless: it must load the module and render it, not silent, as long as
# openmpt123 plays it.
module_schism() {
  command -v schismtracker > /dev/null || { echo "schismtracker not installed (Debian package schism)"; return 1; }
  mkdir -p "$TMP/home"
  HOME="$TMP/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout 120 schismtracker --diskwrite="$TMP/schism.wav" "$DIR/ZORODO03.IT" > "$TMP/schism.log" 2>&1 \
    || { cat "$TMP/schism.log"; return 1; }
  if grep -Eiq 'warn|error|fail' "$TMP/schism.log"; then cat "$TMP/schism.log"; return 1; fi
  "$PY" - "$TMP/schism.wav" "$TMP/song.it.wav" <<'PYEOF'
import struct, sys, wave
def stats(path):
    with wave.open(path) as w:
        frames = w.readframes(w.getnframes())
        seconds = w.getnframes() / w.getframerate()
    return seconds, max(abs(v) for v in struct.unpack("<%dh" % (len(frames) // 2), frames))
schism, openmpt = stats(sys.argv[1]), stats(sys.argv[2])
if schism[1] < 3000 or abs(schism[0] - openmpt[0]) > 2.0:
    sys.exit("Schism %.1f s peak %d, openmpt123 %.1f s" % (schism[0], schism[1], openmpt[0]))
PYEOF
}

# The show's own S00..S2F output commands must sit on a channel without notes: other players
# read S1x as glissando and S2x as finetune.  Rendered without them, the song must not change.
control_commands_inert() {
  "$PY" - "$HERE" "$TMP" <<'PYEOF'
import os, subprocess, sys
sys.path.insert(0, sys.argv[1])
import itwriter as it, soundtrack
renders = []
for keep in (True, False):
    song = soundtrack.make_song()
    for ins in song.instruments:  # peer players draw random variation from their own seeds
        ins.random_volume = ins.random_pan = 0
    removed = 0
    for p in song.patterns:
        for cell in p.cells.values():
            if not keep and cell.command == it.effect_number("S") and cell.param < 0x30:
                cell.command, cell.param = None, 0
                removed += 1
    if not keep and not removed:
        sys.exit("the song has no S00..S2F commands")
    path = os.path.join(sys.argv[2], "control-%d.it" % keep)
    with open(path, "wb") as f:
        f.write(it.write_module(song))
    subprocess.run(["openmpt123", "--render", "--force", "--no-float", "--dither", "0",
                    "--output-type", "raw", path], check=True, capture_output=True)
    with open(path + ".raw", "rb") as f:
        renders.append(f.read())
if not renders[1] or renders[0] != renders[1]:
    sys.exit("the S00..S2F commands change the openmpt123 render")
PYEOF
}

beep_size() {
  local size; size=$(stat -c %s "$DIR/Beep.pcm") || return 1
  [ "$size" -ge 1300 ] && [ "$size" -le 2300 ] || { echo "size $size"; return 1; }
}

icon_format() {
  "$PY" - "$DIR/zelk.ico" <<'PYEOF'
import struct, sys
d = open(sys.argv[1], "rb").read()
reserved, kind, count = struct.unpack_from("<HHH", d, 0)
w, h, colours, _, planes, bpp, size, offset = struct.unpack_from("<BBBBHHII", d, 6)
hdr, bw, bh, bplanes, bbpp = struct.unpack_from("<IiiHH", d, offset)
ok = (reserved, kind, count) == (0, 1, 1) and (w, h, colours, bpp) == (32, 32, 16, 4) \
    and (hdr, bw, bh, bbpp) == (40, 32, 64, 4) and offset + size == len(d)
sys.exit(None if ok else "not a single 32x32 16-colour icon")
PYEOF
}

# The theme's 32-pixel PNG is the ICO's picture, pixel for pixel, transparency included.
icon_png_matches() {
  "$PY" - "$DIR/zelk.ico" "$DIR/icons/zelk-32.png" <<'PYEOF'
import sys
from PIL import Image
ico, png = (Image.open(p).convert("RGBA") for p in sys.argv[1:])
clear = lambda im: [(0, 0, 0, 0) if a == 0 else (r, g, b, a) for r, g, b, a in im.getdata()]
sys.exit(None if png.size == ico.size == (32, 32) and clear(png) == clear(ico) else "the pictures differ")
PYEOF
}

reproducible() {
  "$PY" "$HERE/make_assets.py" --out "$TMP/regen" > /dev/null || return 1
  local f
  for f in Beep.pcm zelk2.jpg SystemFont.jpg ZORODO03.IT zelk.ico icons/zelk-{16,24,32,48,64,128,256}.png; do
    cmp "$DIR/$f" "$TMP/regen/$f" || return 1
  done
}

check "zelk2.jpg decodes to 256x256" jpeg_size 256x256 zelk2.jpg
check "zelk2.jpg structure (SOF0 256x256, Y 2x2, Cb/Cr 1x1, DRI 16, 15 RST)" segments_have zelk2.jpg \
  '^0x000002 APP0 +length [0-9]+ JFIF' 'SOF0 .*size 256x256 components 3' \
  'component id 1 sampling 2x2' 'component id 2 sampling 1x1' 'component id 3 sampling 1x1' \
  'DRI .*restart interval 16$' 'scan component id 3' 'RST markers 15$' 'EOI'
check "zelk2.jpg has a COM and another APPn after APP0" texture_extras
check "SystemFont.jpg decodes to 1376x32" jpeg_size 1376x32 SystemFont.jpg
check "SystemFont.jpg structure (SOF0 1376x32, Y 2x2, DRI 86, one RST)" segments_have SystemFont.jpg \
  '^0x000002 APP0 +length [0-9]+ JFIF' 'SOF0 .*size 1376x32 components 3' \
  'component id 1 sampling 2x2' 'component id 2 sampling 1x1' 'component id 3 sampling 1x1' \
  'DRI .*restart interval 86$' 'RST markers 1$' 'EOI'
check "ZORODO03.IT header (created-with, instruments, linear slides, no old effects)" module_header
check "ZORODO03.IT is IT 2.14 with every sample compressed, at most 64 KiB" module_profile
check "ZORODO03.IT renders in openmpt123 without warnings, not silent" module_renders
check "ZORODO03.IT has at least 6 channels and lasts 1..2 minutes" module_info
check "ZORODO03.IT renders in Schism Tracker (headless) like in openmpt123" module_schism
check "ZORODO03.IT's filter/echo commands change nothing in openmpt123" control_commands_inert
check "Beep.pcm is 1300..2300 bytes" beep_size
check "zelk.ico is a 32x32 16-colour icon" icon_format
check "icons/zelk-32.png is zelk.ico's picture" icon_png_matches
check "make_assets.py reproduces every file byte for byte" reproducible

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
