#!/usr/bin/env bash
# Only platform/ may ask which platform it is built for; everything else goes through its contract.
set -u
cd "$(dirname "$0")/.."
pattern='\b(_WIN32|_WIN64|WIN32|__MINGW32__|__MINGW64__|_MSC_VER|__linux__|__linux|__unix__|__APPLE__|__CYGWIN__)\b'
hits=$(git grep --untracked -nE "$pattern" -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' '*.inl' ':!platform/' 2>/dev/null)
if [ -n "$hits" ]; then
  echo "check-platform-tests: platform tests outside platform/:"
  echo "$hits"
  exit 1
fi
echo "check-platform-tests: no platform tests outside platform/"
