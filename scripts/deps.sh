# Sourced by build.sh and test.sh: makes sure the Debian packages they need
# are installed. As root it installs what is missing; as another user it
# prints the command that would and stops.

# What the release needs: the cross build, Wine (the build runs blockhost
# for the pin reference, and draw_plots.sh for the plots) and the packer.
BLOCKS_BUILD_PACKAGES=(cmake ninja-build git zip libcli11-dev nlohmann-json3-dev g++-mingw-w64-i686 wine wine32:i386)
# What only the tests need besides: the native unit tests and benchmarks,
# GoogleTest's sources for the Wine tests, the fuzz targets' clang, and the
# signing of a test library.
BLOCKS_TEST_PACKAGES=(g++ libgtest-dev googletest libbenchmark-dev openssl osslsigncode clang libclang-rt-14-dev)
BLOCKS_PACKAGES=("${BLOCKS_BUILD_PACKAGES[@]}" "${BLOCKS_TEST_PACKAGES[@]}")

# ensure_packages [PACKAGE...]: the build's and the tests' packages and those
# named. ensure_build_packages: the build's alone.
ensure_build_packages() { install_missing "${BLOCKS_BUILD_PACKAGES[@]}"; }
ensure_packages() { install_missing "${BLOCKS_PACKAGES[@]}" "$@"; }

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local command="dpkg --add-architecture i386 && apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them as root with:" >&2
    echo "  $command" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  dpkg --add-architecture i386
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Wine runs in a prefix of the build's own; one server for the whole run.
# Wine's background services (started by the first program in a prefix)
# live as long as the server; they are started here, with nothing open,
# because started under CTest they would hold its output pipe open and it
# would wait for them forever.
start_wine() {
  export BLOCKS_WINEPREFIX="$PWD/build/wineprefix" WINEPREFIX="$PWD/build/wineprefix" WINEDEBUG=-all
  mkdir -p "$WINEPREFIX"
  # A persistent server; it exits with 2 when one already runs.
  wineserver -p || true
  trap 'wineserver -k 2>/dev/null || true' EXIT
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix $WINEPREFIX"
  fi
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot </dev/null >/dev/null 2>&1 || true
}
