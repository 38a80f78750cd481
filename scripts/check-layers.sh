#!/usr/bin/env bash
# A library includes only its own folder and the layers below it, never one above or beside it.
# bench/ and the tests (*_test.cpp) may include whatever they link; tools/ sits on top of every library,
# and a tool includes the libraries, tools/common and its own folder, never another tool.
set -u
cd "$(dirname "$0")/.."

# Each library folder and its layer, lowest first. A new folder gets a line here.
layers='
runtime  0
jpeg     1
platform 1
shell    2
files    3
z3d      4
zss      4
teletype 5
effect   6
app      7
'

includes=$(git grep --untracked -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][A-Za-z0-9_.-]+/' \
  -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' '*.inl' ':!tools/' ':!bench/' ':!*_test.cpp' 2>/dev/null)
folders=$(git ls-files --cached --others --exclude-standard | sed -n 's|/.*||p' | sort -u)

hits=$(awk -v layers="$layers" -v folders="$folders" '
  BEGIN {
    split(layers, line, "\n")
    for (i in line) if (split(line[i], w) == 2) layer[w[1]] = w[2]
    split(folders, f, "\n")
    for (i in f) folder[f[i]] = 1
  }
  {
    split($0, at, ":")
    from = at[1]; sub(/\/.*/, "", from)
    to = $0; sub(/^[^:]*:[^:]*:[^"<]*["<]/, "", to); sub(/\/.*/, "", to)
    if (!(to in folder) || to == from) next
    if (!(from in layer)) { print $0 "   (" from "/ has no layer in scripts/check-layers.sh)"; next }
    if (!(to in layer)) { print $0 "   (" to "/ has no layer in scripts/check-layers.sh)"; next }
    if (layer[to] >= layer[from]) print $0 "   (" from " is layer " layer[from] ", " to " layer " layer[to] ")"
  }' <<<"$includes")

# Within tools/: tools/X/... may include tools/X/ and tools/common/; tools/common/ only itself.
toolIncludes=$(git grep --untracked -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]tools/' \
  -- 'tools/*.c' 'tools/*.cc' 'tools/*.cpp' 'tools/*.h' 'tools/*.hpp' 'tools/*.inl' 2>/dev/null)
toolHits=$(awk '
  {
    split($0, at, ":")
    from = at[1]; sub(/^tools\//, "", from); sub(/\/.*/, "", from)
    to = $0; sub(/^[^:]*:[^:]*:[^"<]*["<]tools\//, "", to); sub(/\/.*/, "", to)
    who = from == "common" ? "tools/common" : "the tool " from
    if (to != from && to != "common") print $0 "   (" who " includes the tool " to "; shared code goes to tools/common)"
  }' <<<"$toolIncludes")
hits=$(printf '%s\n%s' "$hits" "$toolHits" | sed '/^$/d')

if [ -n "$hits" ]; then
  echo "check-layers: includes that do not go down a layer:"
  echo "$hits"
  exit 1
fi
echo "check-layers: every include goes down the layers, and no tool includes another"
