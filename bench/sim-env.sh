# Sourced by the benchmarks' run scripts: `bench_sim_env NAME BUILD PROGRAM...` stops with a
# message when a program is not built, and otherwise gives the run a private simulated port and
# settings in a scratch folder ($scratch), removed when the script exits.
bench_sim_env() {
  local name=$1 build=$2 f
  shift 2
  for f in "$@"; do
    if [ ! -e "$build/bin/$f" ]; then
      echo "$name bench: $build/bin/$f is missing; build first (cmake --build --preset dev)" >&2
      exit 1
    fi
  done
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/$name-bench.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/config"
  mkdir -m 700 "$scratch/runtime"
  export XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"
  export VESKO_SIM_FILE="$scratch/runtime/vesko-ports.sim" VESKO_PORT_ACCESS=sim
}
