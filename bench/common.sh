# Helpers that the benchmark sections share; sourced by each section, never
# run. bench/run.sh sets the environment they read:
#   BENCH_BUILD  the build directory, with the programs
#   BENCH_DATA   where the pictures are written and kept between runs
#   RUNS         rounds of each timed comparison (at least 5)

build=$BENCH_BUILD
data=$BENCH_DATA
runs=$RUNS
make_koru=$build/make_koru

# Microseconds on the wall clock, read without starting a process.
now_us() { echo "${EPOCHREALTIME/./}"; }

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Peak resident set size in KiB, as /usr/bin/time -v reports it.
peak_rss_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}

# PLANES PAGES -> the name of a picture in the data directory, made if missing.
picture() {
  local name="P$1X$2"
  [ -f "$data/$name.KRU" ] || "$make_koru" "$1" "$2" "$data/$name.KRU"
  echo "$name"
}

# Timed rounds: `rounds A B C` runs the shell functions run_A, run_B and
# run_C once a round for $runs rounds, the order rotated by one each round
# so that none always comes first or last, and before each its prepare_X
# function, where there is one, outside the timing. The times, in
# microseconds, are kept in `round_times[X,round]`. The functions see the
# caller's variables: the ones here have names of their own.
declare -A round_times
rounds() {
  local rounds_names=("$@") rounds_count=$# rounds_round rounds_turn rounds_name rounds_start
  for ((rounds_round = 0; rounds_round < runs; rounds_round++)); do
    for ((rounds_turn = 0; rounds_turn < rounds_count; rounds_turn++)); do
      rounds_name=${rounds_names[(rounds_turn + rounds_round) % rounds_count]}
      if declare -F "prepare_$rounds_name" >/dev/null; then "prepare_$rounds_name"; fi
      rounds_start=$(now_us)
      "run_$rounds_name"
      round_times[$rounds_name,$rounds_round]=$(($(now_us) - rounds_start))
    done
  done
}

# The median time of X in milliseconds.
median_ms() {
  local round
  for ((round = 0; round < runs; round++)); do echo "${round_times[$1,$round]}"; done |
    median | awk '{ printf "%.1f", $1 / 1000 }'
}

# The median over the rounds of X's time over Y's in the same round.
median_ratio() {
  local round
  for ((round = 0; round < runs; round++)); do
    echo "${round_times[$1,$round]} ${round_times[$2,$round]}"
  done | awk '{ print $1 / $2 }' | median | awk '{ printf "%.2f", $1 }'
}

# The middle half of the rounds' ratios of X's time over Y's, "Q1-Q3".
middle_ratios() {
  local round
  for ((round = 0; round < runs; round++)); do
    echo "${round_times[$1,$round]} ${round_times[$2,$round]}"
  done | awk '{ print $1 / $2 }' | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.2f-%.2f", v[int((NR + 3) / 4)], v[int((3 * NR + 3) / 4)] }'
}

# The control that the sections time in the same rounds: the programs of
# CONTROL_REF, by default the last release build's commit, built from this
# repository's own history.
control_ref=${CONTROL_REF:-ac342f4}
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# NAME REF [CMAKE_OPTION ...] -> the directory holding torvane, torvane-png
# and libtorvane.so.1 of commit REF, built once with those options into
# the data directory under NAME and kept; nothing where REF is not there
# (not a git checkout).
programs_of() {
  local name=$1 ref=$2 dir=$data/programs-$1
  shift 2
  if [ ! -x "$dir/torvane-png" ] && git -C "$source_dir" cat-file -e "$ref^{commit}" 2>/dev/null; then
    rm -rf "$dir" && mkdir -p "$dir/src"
    git -C "$source_dir" archive "$ref" | tar -x -C "$dir/src"
    (
      # A package's build takes Debian's compiler and linker flags, and
      # this tree's debian/rules adds -O3 to them (the control's did not).
      case $name in
        package-control-*) eval "$(dpkg-buildflags --export=sh)" ;;
        package*)
          eval "$(DEB_CFLAGS_MAINT_APPEND=-O3 DEB_CXXFLAGS_MAINT_APPEND=-O3 dpkg-buildflags --export=sh)" ;;
      esac
      cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@"
      cmake --build "$dir/build" --target torvane torvane-png --parallel "${JOBS:-$(nproc)}"
    ) >/dev/null 2>&1
    cp "$dir/build/torvane" "$dir/build/torvane-png" "$dir/"
    find "$dir/build" -name 'libtorvane.so*' -exec cp -P {} "$dir/" \;
    rm -rf "$dir/src" "$dir/build"
  fi
  [ -x "$dir/torvane-png" ] && echo "$dir"
  return 0
}

# NAME REF -> the directory holding the web page (torvane.html) of commit
# REF, built once with emscripten into the data directory under NAME and
# kept; nothing where REF is not there or emscripten is missing.
web_page_of() {
  local name=$1 ref=$2 dir=$data/web-$1
  if [ ! -f "$dir/torvane.html" ] && command -v emcmake >/dev/null &&
     git -C "$source_dir" cat-file -e "$ref^{commit}" 2>/dev/null; then
    rm -rf "$dir" && mkdir -p "$dir/src"
    git -C "$source_dir" archive "$ref" | tar -x -C "$dir/src"
    (
      NODE_PATH=/usr/share/nodejs emcmake cmake -S "$dir/src/src/web" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release &&
        NODE_PATH=/usr/share/nodejs cmake --build "$dir/build" --target page --parallel "${JOBS:-$(nproc)}"
    ) >/dev/null 2>&1
    [ ! -f "$dir/build/torvane.html" ] || cp "$dir/build/torvane.html" "$dir/"
    rm -rf "$dir/src" "$dir/build"
  fi
  [ -f "$dir/torvane.html" ] && echo "$dir"
  return 0
}

# The options of the Debian package's build (debian/rules), for the
# programs as the package has them; the control's own were those of its
# debian/rules.
package_options=(-DCMAKE_BUILD_TYPE=None -DTORVANE_STATIC_CONVERTER=OFF
                 -DTORVANE_LINK_SHARED_LIBRARY=ON)
control_package_options=(-DCMAKE_BUILD_TYPE=None -DTORVANE_STATIC_RUNTIME=OFF
                         -DTORVANE_LINK_SHARED_LIBRARY=ON)
# The commit of this tree, for the package's build of it.
head_ref=$(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null || echo none)
