# Throwaway PostgreSQL cluster for the database tests. Source this file, then call pg_cluster_start;
# it exports UPD_TEST_PG (a connection string) and stops and removes the cluster when the shell exits.
# Without the server binaries it says so and leaves UPD_TEST_PG unset, so the tests run on SQLite only.

pg_cluster_start() {
  local bindir
  bindir=$(pg_config --bindir 2>/dev/null || true)
  # Debian keeps the server binaries apart from the client's pg_config --bindir.
  if [[ ! -x "$bindir/initdb" ]]; then
    bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  fi
  if [[ -z "$bindir" || ! -x "$bindir/initdb" || ! -x "$bindir/pg_ctl" ]]; then
    echo "pg-cluster: PostgreSQL server binaries not found; database tests run on SQLite only"
    return 0
  fi

  PG_CLUSTER_DIR=$(mktemp -d /tmp/upd-pg.XXXXXX)
  local as=()
  if [[ $(id -u) -eq 0 ]]; then
    chown postgres: "$PG_CLUSTER_DIR"
    as=(runuser -u postgres --)
  fi
  PG_CLUSTER_AS=("${as[@]}")
  PG_CLUSTER_BIN=$bindir
  trap pg_cluster_stop EXIT
  "${as[@]}" "$bindir/initdb" -D "$PG_CLUSTER_DIR/data" -A trust -U postgres --no-sync >"$PG_CLUSTER_DIR/initdb.log" 2>&1 \
    || { echo "pg-cluster: initdb failed:"; cat "$PG_CLUSTER_DIR/initdb.log"; return 1; }
  # A random loopback port; another try on another port when that one is taken. The cluster lives
  # only as long as the tests, so it keeps nothing for a crash: no flush to disk, no full pages
  # in its log after a checkpoint (each copy of a template database makes one), and no more log
  # than its own recovery would need.
  local port started=
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 20000))
    if "${as[@]}" "$bindir/pg_ctl" -D "$PG_CLUSTER_DIR/data" -l "$PG_CLUSTER_DIR/server.log" -w \
      -o "-p $port -k $PG_CLUSTER_DIR -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off -c wal_level=minimal -c max_wal_senders=0 -c max_connections=300" start >/dev/null; then
      started=1
      break
    fi
  done
  [[ -n "$started" ]] || { echo "pg-cluster: server did not start:"; cat "$PG_CLUSTER_DIR/server.log"; return 1; }
  export UPD_TEST_PG="host=127.0.0.1 port=$port dbname=postgres user=postgres"
  echo "pg-cluster: PostgreSQL running for the tests ($UPD_TEST_PG)"
}

pg_cluster_stop() {
  [[ -n "${PG_CLUSTER_DIR:-}" && -d "$PG_CLUSTER_DIR" ]] || return 0
  "${PG_CLUSTER_AS[@]}" "$PG_CLUSTER_BIN/pg_ctl" -D "$PG_CLUSTER_DIR/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$PG_CLUSTER_DIR"
  PG_CLUSTER_DIR=
}
