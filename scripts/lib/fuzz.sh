# Shared by scripts/fuzz and scripts/fuzz-campaign: the fuzz build, and what each target starts
# from. Source it from the top of the tree, then call the functions.

# Allocation stacks are taken for every allocation and are half the cost of some targets; a
# finding is run again with them (qb_fuzz_report) to show where its memory came from. The freed
# memory held back to catch late uses is 16 MB instead of 256: far more than one input frees, and
# a smaller pool spares the parsers that allocate for every line a fresh page at almost every turn.
export ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=0:quarantine_size_mb=16}"

# Builds the targets with clang into build/fuzz and makes the generated seeds once.
qb_fuzz_build() {
  [ -f build/fuzz/build.ninja ] || CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DQB_FUZZ=ON >/dev/null
  cmake --build build/fuzz -j "$(nproc)" >/dev/null
  # Valid packages as seeds, so that the reader's deeper paths are reached from the start.
  local seeds=build/fuzz/seeds/fuzz_pack_reader tree
  if [ -x build/host/qbpack ] && [ ! -d "$seeds" ]; then
    tree=$(mktemp -d)
    mkdir -p "$tree/sub/deeper" "$tree/empty" "$seeds"
    seq 1 300 > "$tree/numbers.txt"; printf 'x' > "$tree/sub/deeper/one.ini"; : > "$tree/sub/zero.dat"
    head -c 200 /dev/urandom > "$tree/noise.bin"
    build/host/qbpack create "$tree" -o "$seeds/tree.pck" 2>/dev/null
    build/host/qbpack create "$tree/sub" -o "$seeds/small.pck" 2>/dev/null
    build/host/qbpack create "$tree" -o "$seeds/solid.pck" --format lzma 2>/dev/null
    rm -rf "$tree"
  fi
}

# The names of the built targets.
qb_fuzz_targets() {
  local target
  for target in build/fuzz/fuzz_*; do
    [ -x "$target" ] && [ -f "$target" ] && basename "$target"
  done
  return 0
}

# The folders a target reads its inputs from, none of which it writes to: the minimised corpus kept
# in the repository, generated seeds, hand-made valid inputs and the inputs that once found a fault.
qb_fuzz_inputs() {
  local folder
  for folder in "fuzz/corpus/$1" "build/fuzz/seeds/$1" "fuzz/seeds/$1" "fuzz/regressions/$1"; do
    [ -d "$folder" ] && echo "$folder"
  done
}

# The target's options that every run shares: its dictionary, the memory that it may take (index
# and entry sizes may claim up to 2 GiB; such buffers are allowed, not reported) and the longest
# input it is given. Each parser's work grows with its input, and every path of these parsers is
# taken by inputs of that length: a line, a task, a record or a block does not get new branches
# from being longer or more numerous. The readers' own limits on sizes are tested with what the
# inputs claim (a size field, a count), which these lengths do not bound.
qb_fuzz_options() {
  echo "-rss_limit_mb=4096 -malloc_limit_mb=4096"
  [ -f "fuzz/dicts/$1.dict" ] && echo "-dict=fuzz/dicts/$1.dict"
  case "$1" in
    fuzz_settings_file | fuzz_jc_round_trip | fuzz_journal) echo "-max_len=512" ;;
    fuzz_language_file | fuzz_uninstall_data | fuzz_jc_differential | fuzz_lzma_decompress) echo "-max_len=1024" ;;
    fuzz_lzma_differential) echo "-max_len=4096" ;;
    fuzz_pack_reader | fuzz_project_check | fuzz_setup_start) echo "-max_len=2048" ;;
  esac
  return 0
}

# Runs a saved finding once more with allocation stacks and prints the end of the report.
qb_fuzz_report() {  # qb_fuzz_report TARGET INPUT
  ASAN_OPTIONS='' "build/fuzz/$1" "$2" 2>&1 | tail -n 60
}
