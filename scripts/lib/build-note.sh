# build_note BUILD_DIR TARGET...: says, before a build of the targets in the configured Ninja build
# folder, whether it has anything to do and about how long it takes, so that a first run of the
# demo on a fresh machine, which compiles for many minutes, says so up front instead of only
# scrolling compile lines. Ninja's dry run (-n) counts the steps left. A step takes about 3 s of one
# core with the compiler cache empty on an idle machine, and up to 8 s on a busy one (measured: the
# 662 steps of the demo's three programs took 6.5 minutes on 8 cores at load 8 to 12, and half an
# hour on 3 busy cores); a compiler cache hit takes a fraction of a second.
build_note() {
  local dir=$1
  shift
  local plan steps cores low high
  # A dry run that fails (no build folder yet, a target it does not know) tells nothing of what is
  # left: say so and let the build that follows report its own error.
  if ! plan=$(ninja -C "$dir" -n "$@" 2>/dev/null); then
    echo "build: could not tell how much of $* is left to build in $dir (ninja's dry run failed);" \
      "building it now"
    return 0
  fi
  steps=$(grep -c '^\[' <<<"$plan" || true)
  if [[ $steps -eq 0 ]]; then
    echo "build: the programs are built already; nothing to compile"
    return 0
  fi
  cores=$(nproc)
  low=$(((steps * 3 + cores * 60 - 1) / (cores * 60)))
  high=$(((steps * 8 + cores * 60 - 1) / (cores * 60)))
  echo "build: first the build of $*: $steps compile and link steps to do in $dir."
  echo "build: with an empty compiler cache that takes about $low to $high minutes on the $cores cores" \
    "here (the more other work they have, the longer), far less when the compiler cache holds" \
    "these objects. A second run finds the programs built and goes straight on to what follows" \
    "the build."
}
