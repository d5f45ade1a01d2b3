#!/usr/bin/env bash
# Installs what one purpose needs and is missing (idempotent: does nothing when
# everything is there; apt-get update runs only when something is installed).
#   setup.sh demo   build the project and run its deliverables: packages-demo.txt
#   setup.sh test   demo, and what only the tests use: packages-test.txt and
#                   the npm tools of tools/npm
#   setup.sh bench  demo, and the programs the benchmarks compare with: packages-bench.txt
#   setup.sh fuzz   demo, and the libFuzzer build: packages-fuzz.txt
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
purpose="${1:-}"
case "$purpose" in
  demo)  lists=(demo) ;;
  test)  lists=(demo test) ;;
  bench) lists=(demo bench) ;;
  fuzz)  lists=(demo fuzz) ;;
  *) echo "usage: $0 demo|test|bench|fuzz" >&2; exit 2 ;;
esac

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
apt_install() {
  echo "setup ($purpose): installing $*"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$@"
}

wanted=()
for list in "${lists[@]}"; do
  while read -r pkg; do
    pkg="${pkg%%#*}"; pkg="${pkg//[[:space:]]/}"
    [ -n "$pkg" ] && wanted+=("$pkg")
  done < "$here/packages-$list.txt"
done
# One query for all: the names of those that are installed.
# (dpkg-query fails when it knows a name not at all.)
installed=" $({ dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true; } |
  awk '$2 == "install" && $4 == "installed" { printf "%s ", $1 }')"
missing=()
for pkg in "${wanted[@]}"; do
  case "$installed" in *" $pkg "*) ;; *) missing+=("$pkg") ;; esac
done
if [ ${#missing[@]} -gt 0 ]; then
  apt_install "${missing[@]}"
fi

if [ "$purpose" = test ]; then
  # Node.js comes with the machine image; fall back to Debian's when it is absent.
  if ! command -v npm >/dev/null 2>&1; then
    apt_install nodejs npm
  fi
  # npm test tools, kept inside the project tree.
  if [ -f "$here/../tools/npm/package.json" ] && [ ! -d "$here/../tools/npm/node_modules" ]; then
    (cd "$here/../tools/npm" && npm install --no-audit --no-fund --silent)
  fi
fi
exit 0
