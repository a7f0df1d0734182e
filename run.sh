#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

build=build-release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKOR_TESTS=OFF
cmake --build "$build"
program="$build/bin/Velkor20u"
if [[ ! -x "$program" ]]; then
  echo "The libraries are built in $build/bin; the program Velkor20u is not built yet."
  exit 0
fi
exec "$program" "$@"
