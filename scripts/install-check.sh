#!/usr/bin/env bash
# Installs the built program into a temporary prefix and starts it from there, as a user would after
# "cmake --install": the installed program must load its own libraries, not those of the build tree.
# Usage: install-check.sh <cmake> <build folder>
set -euo pipefail
cmake=$1
build=$(cd "$2" && pwd)
work=$(mktemp -d)
pid=
cleanup() {
  [[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "install check: $*" >&2; exit 1; }

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for file in bin/velkor lib/velkor/Velkor20u lib/velkor/qzPictureWorker lib/velkor/libqzCatalog0200u.so lib/velkor/help/index.html \
            share/icons/hicolor/scalable/apps/velkor.svg; do
  [[ -e "$prefix/$file" ]] || fail "$file was not installed"
done
[[ -d "$prefix/lib/velkor/PlugIns" ]] || fail "the plug-in folder was not installed"
desktop=$prefix/share/applications/velkor.desktop
grep -qx "Exec=$prefix/bin/velkor" "$desktop" || fail "the desktop entry does not start the installed program"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
fi

# Start the installed program in a home of its own and wait until it answers as the running instance.
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config
export XDG_RUNTIME_DIR=$work/home/run QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$prefix/bin/velkor" >"$work/output.txt" 2>&1 &
pid=$!
# The wait ends as soon as the socket is there; its ceiling is one that no busy machine comes near.
socket=
deadline=$((SECONDS + 120))
while ((SECONDS < deadline)); do
  kill -0 "$pid" 2>/dev/null || { cat "$work/output.txt" >&2; fail "the installed program ended at start-up"; }
  socket=$(find "$XDG_RUNTIME_DIR" -type s 2>/dev/null | head -n 1 || true)
  [[ -n "$socket" ]] && break
  sleep 0.1
done
[[ -n "$socket" ]] || fail "the installed program did not start within 120 s"
# A second start finds the first, brings it forward and ends.
timeout 120 "$prefix/bin/velkor" >/dev/null 2>&1 || fail "a second start of the installed program did not end"
sleep 1
kill -0 "$pid" 2>/dev/null || { cat "$work/output.txt" >&2; fail "the installed program ended after it started"; }

# Every library of ours that the running program mapped comes from the prefix.
maps=$(grep -o '/[^ ]*libqz[A-Za-z]*0200u\.so' "/proc/$pid/maps" | sort -u)
[[ -n "$maps" ]] || fail "the program mapped none of its libraries"
while read -r library; do
  [[ "$library" == "$prefix/lib/velkor/"* ]] || fail "the installed program loaded $library"
done <<<"$maps"
echo "install check: the program installed under a prefix starts and loads its own libraries"
