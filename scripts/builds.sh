# Sourced by the scripts, from the top of the repository: the one place that
# chooses where each kind of build goes and how many jobs build and test.
# MK_JOBS, when set, overrides the number of jobs.

MK_JOBS=${MK_JOBS:-$(nproc 2>/dev/null || echo 2)}

# The build folder of a kind of build: linux (the plain one, which the
# README's commands use too), sanitize, tsan, fuzz, package or win32.
mk_build_dir() {
  case $1 in
    linux) echo build ;;
    sanitize | tsan | fuzz | package | win32) echo "build-$1" ;;
    *)
      echo "mk_build_dir: no kind of build named '$1'" >&2
      return 1
      ;;
  esac
}

# Compilers run through ccache where it is installed (scripts/install-deps.sh
# installs it; MK_CCACHE=0 turns it off): a build folder compiles what
# another folder compiled with the same flags from the cache, and a second
# run of the test command what the first did. The paths inside the
# repository and the build folder's own name do not count for a hit.
if [ "${MK_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null 2>&1; then
  MK_LAUNCHER=ccache
  CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
  CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  export CCACHE_BASEDIR CCACHE_NOHASHDIR
else
  MK_LAUNCHER=
fi

# mk_configure FOLDER [CMAKE ARGUMENTS...]: a RelWithDebInfo build unless the
# arguments say otherwise.
mk_configure() {
  folder=$1
  shift
  cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER_LAUNCHER="$MK_LAUNCHER" -DCMAKE_CXX_COMPILER_LAUNCHER="$MK_LAUNCHER" "$@"
}

# mk_configure_for_tests FOLDER [CMAKE ARGUMENTS...]: as mk_configure, for a
# build that only the tests use (the sanitizers', the fuzz targets', the
# Windows tests'): the same code, optimised alike, with debug information of
# lines only. A report's stack still names each frame's file and line, and
# the compiler does about a quarter less work on a test file.
mk_configure_for_tests() {
  folder=$1
  shift
  mk_configure "$folder" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "$@"
}

# mk_build FOLDER [TARGETS...]: every target when none is named.
mk_build() {
  folder=$1
  shift
  if [ $# -gt 0 ]; then
    cmake --build "$folder" -j "$MK_JOBS" --target "$@"
  else
    cmake --build "$folder" -j "$MK_JOBS"
  fi
}
