#!/usr/bin/env bash
# cpack -G DEB from the build makes a package that holds the program (stripped), its manual page,
# its completion, the udev rule, the copyright and the changelog where Debian keeps them, and
# nothing of the tools; its Depends, computed by dpkg-shlibdeps, name the libraries the program
# reaches the display through.
#   debian_package_test.sh BUILD_DIR SCRATCH RULES_DIR [TOOLS]
# RULES_DIR: udev's rules folder as the build found it (/lib/udev/rules.d where udev.pc still
# names /lib/udev, as Debian 12's does); TOOLS: ON when the build installs the tools.
set -uo pipefail
build=$1 scratch=$2 rules_dir=$3 tools=${4:-OFF}
rm -rf "$scratch"
trap 'rm -rf "$scratch"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch.log" 2>&1; then
  cat "$scratch.log" >&2
  rm -f "$scratch.log"
  exit 1
fi
rm -f "$scratch.log"
debs=("$scratch"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "cpack made no single package: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}
failures=0
fail() { echo "$*" >&2; failures=$((failures + 1)); }

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
expected=$({
  printf '%s\n' ".$rules_dir/70-vqd-display.rules"
  cat <<'LIST'
./usr/bin/vqd-display-fw-updater
./usr/share/bash-completion/completions/vqd-display-fw-updater
./usr/share/doc/vqd-display-fw-updater/changelog.Debian.gz
./usr/share/doc/vqd-display-fw-updater/copyright
./usr/share/man/man1/vqd-display-fw-updater.1.gz
LIST
  case $tools in ON | on | TRUE | true | 1) printf '%s\n' ./usr/bin/vqd-image-tool ./usr/bin/vqd-sim ;; esac
} | sort)
[ "$files" = "$expected" ] || fail "the package holds:
$files
expected:
$expected"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libftdi1 libusb-1.0 libudev; do
  grep -qE "(^|, )$library[-0-9a-z.]*( |,|$)" <<<"$depends" || fail "Depends names no $library: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = vqd-display-fw-updater ] || fail "the package has another name"

dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg-deb -x failed"
program=$scratch/root/usr/bin/vqd-display-fw-updater
if [ -f "$program" ]; then
  # A stripped program has no symbol table left.
  if readelf -S "$program" | grep -qE '\.symtab|\.debug_info'; then
    fail "the program in the package is not stripped"
  fi
  "$program" --version >/dev/null || fail "the packaged program does not run"
fi
zcat "$scratch/root/usr/share/doc/vqd-display-fw-updater/changelog.Debian.gz" |
  head -1 | grep -qF "($(dpkg-deb -f "$deb" Version))" ||
  fail "the changelog's latest entry is not the package's version"

[ "$failures" -eq 0 ]
