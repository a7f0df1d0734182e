#!/usr/bin/env bash
# A private PostgreSQL server for the tests, listening only on a Unix socket in a temporary folder.
#   postgres-for-tests.sh start        starts it; prints the folder (the socket's folder, and the server's data)
#   postgres-for-tests.sh stop FOLDER  stops it and removes the folder
#   postgres-for-tests.sh pause FOLDER   stops it and keeps its data (a test of a server that goes away)
#   postgres-for-tests.sh resume FOLDER  starts a paused server again
# The server trusts local connections; the role is "velkor", the database "velkor_tests".
# initdb refuses to run as root, so as root the server runs as the user "postgres".
set -euo pipefail

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [[ -z "$bindir" || ! -x "$bindir/initdb" ]]; then
  echo "error: PostgreSQL server programs not found (install the package postgresql)" >&2
  exit 1
fi

as_server() {
  if [[ $(id -u) -eq 0 ]]; then
    # From /, since the server's user may not enter the caller's folder (e.g. a clone under /root).
    (cd / && runuser -u postgres -- "$@")
  else
    "$@"
  fi
}

# Starts the server of folder, listening only on its socket there.
start_server() {
  as_server "$bindir/pg_ctl" --pgdata="$1/data" --log="$1/server.log" --wait \
    --options="-c listen_addresses='' -c unix_socket_directories='$1' -c fsync=off" start >/dev/null \
    || { cat "$1/server.log" >&2; exit 1; }
}

case "${1:-}" in
start)
  # Under /tmp, not $TMPDIR: the server's user must reach it, and a socket path is limited to 107 bytes.
  folder=$(mktemp -d /tmp/velkor-pg.XXXXXX)
  [[ $(id -u) -eq 0 ]] && chown postgres: "$folder"
  as_server "$bindir/initdb" --pgdata="$folder/data" --auth=trust --username=velkor --encoding=UTF8 \
    --no-instructions >"$folder/initdb.log" 2>&1 || { cat "$folder/initdb.log" >&2; exit 1; }
  start_server "$folder"
  as_server "$bindir/createdb" --host="$folder" --username=velkor velkor_tests
  echo "$folder"
  ;;
pause)
  folder=${2:?folder of the server}
  as_server "$bindir/pg_ctl" --pgdata="$folder/data" --mode=fast --wait stop >/dev/null
  ;;
resume)
  folder=${2:?folder of the server}
  start_server "$folder"
  ;;
stop)
  folder=${2:?folder of the server}
  [[ -d "$folder/data" ]] || exit 0
  as_server "$bindir/pg_ctl" --pgdata="$folder/data" --mode=fast --wait stop >/dev/null || true
  rm -rf "$folder"
  ;;
*)
  echo "usage: $0 start | stop FOLDER | pause FOLDER | resume FOLDER" >&2
  exit 2
  ;;
esac
