#!/usr/bin/env bash
# Runs the cases that run a built program as another user with the clone's parent folder closed to
# everyone but its owner (mode 0700), as when the clone lies in root's home folder. The folder is
# closed only in a private mount namespace: a folder of mode 0700 holding the parent's entries is
# mounted over the parent, so nothing outside this test sees a change.
#   closed_parent_folder.sh SOURCE_DIR FILTER PROGRAM... (each program runs its cases FILTER, a
#   GoogleTest filter over the cases named *ForAUserWhoMayOnlyRead*, and must pass at least one)
# Exit status 77 (skipped) without root, runuser or unshare, and for a FILTER of the cases on
# PostgreSQL when no server is given (UPD_TEST_PG).
set -euo pipefail
source_dir=$(cd "$1" && pwd)
filter=$2
shift 2
if [[ $(id -u) -ne 0 ]] || ! command -v runuser >/dev/null || ! command -v unshare >/dev/null; then
  echo "needs root, runuser and unshare"
  exit 77
fi
if [[ "$filter" == */PostgreSQL && -z "${UPD_TEST_PG:-}" ]]; then
  echo "no PostgreSQL server (UPD_TEST_PG)"
  exit 77
fi
parent=$(dirname "$source_dir")
if [[ "$parent" == / ]]; then
  echo "the clone lies directly under /: there is no parent folder to close"
  exit 77
fi
# The cases keep their copies in the temporary folder: closing a parent that holds it would close
# them too, so such a clone is not this test's case.
tmp=$(cd "${TMPDIR:-/tmp}" && pwd)
if [[ "$tmp" == "$parent" || "$tmp" == "$parent"/* ]]; then
  echo "the temporary folder $tmp lies in the clone's parent folder $parent"
  exit 77
fi

# The mount points left behind are empty: they are removed one by one, never recursively, so
# nothing behind a mount that is still seen could go with them.
closed=$(mktemp -d /tmp/upd-closed.XXXXXX)
trap 'find "$closed" -depth \( -type d -empty -o -type f -empty \) -delete' EXIT
export CLOSED_PARENT=$parent CLOSED_SOURCE=$source_dir CLOSED=$closed CLOSED_FILTER=$filter
unshare -m bash -euo pipefail -c '
  mount --make-rprivate /
  closed=$CLOSED
  chmod 0700 "$closed"
  shopt -s dotglob nullglob
  for entry in "$CLOSED_PARENT"/*; do
    name=$(basename "$entry")
    if [[ -d "$entry" && ! -L "$entry" ]]; then mkdir "$closed/$name"; else touch "$closed/$name"; fi
    [[ -L "$entry" ]] && continue
    # An entry another process removed meanwhile is no longer there to keep.
    mount --rbind "$entry" "$closed/$name" 2>/dev/null || [[ ! -e "$entry" ]] || exit 1
  done
  mount --rbind "$closed" "$CLOSED_PARENT"
  if runuser -u nobody -- test -x "$CLOSED_SOURCE"; then
    echo "the parent folder could not be closed to nobody"
    exit 1
  fi
  echo "$CLOSED_PARENT is closed to nobody (mode $(stat -c %a "$CLOSED_PARENT"))"
  for program in "$@"; do
    log=$(mktemp)
    status=0
    "$program" --gtest_filter="$CLOSED_FILTER" >"$log" 2>&1 || status=$?
    cat "$log"
    if [[ $status -ne 0 ]] || { [[ -n "${UPD_TEST_PG:-}" ]] && grep -q "SKIPPED \]" "$log"; } || ! grep -q "PASSED  \] [1-9]" "$log"; then
      echo "$program: its cases that run as another user did not all pass"
      exit 1
    fi
  done
' closed-parent "$@"
