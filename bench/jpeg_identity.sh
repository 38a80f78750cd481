#!/bin/sh
# Byte-identical output of two builds of jpeg-decode over a folder of JPEG files (jpeg_corpus.py
# identity makes one): the pictures and the traces must match file for file.
# Usage: jpeg_identity.sh BASELINE_JPEG_DECODE NEW_JPEG_DECODE FOLDER
set -u
base=$1 new=$2 dir=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
count=0 differ=0
for f in "$dir"/*.jpg; do
  count=$((count + 1))
  "$base" "$f" "$tmp/a.ppm" >"$tmp/a.txt" 2>&1; a=$?
  "$new" "$f" "$tmp/b.ppm" >"$tmp/b.txt" 2>&1; b=$?
  if [ $a -ne $b ] || ! cmp -s "$tmp/a.txt" "$tmp/b.txt" || { [ $a -eq 0 ] && ! cmp -s "$tmp/a.ppm" "$tmp/b.ppm"; }; then
    echo "differs: $f (status $a / $b)"
    differ=$((differ + 1))
  fi
  rm -f "$tmp/a.ppm" "$tmp/b.ppm"
done
echo "$count files, $differ differ"
[ $differ -eq 0 ]
