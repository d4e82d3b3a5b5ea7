#!/usr/bin/env bash
# Every option that the program's --help lists is completed by its bash completion and stands in
# its manual page, so the three stay in step; and the completion, run as bash runs it, offers the
# options, the values it knows and file names where they belong.
#   completion_test.sh PROGRAM COMPLETION MANPAGE.gz
set -uo pipefail
program=$1 completion=$2 man_page=$3
failures=0
fail() { echo "$*" >&2; failures=$((failures + 1)); }

usage=$("$program" --help) || fail "$program --help failed"
# The option lines: two blanks, then the option and its short form ("  --yes, -y   ...").
options=$(sed -nE 's/^  (-[-a-zA-Z0-9]+)(, (-[-a-zA-Z0-9]+))?.*/\1 \3/p' <<<"$usage")
[ "$(wc -w <<<"$options")" -ge 10 ] || fail "too few options read from --help: $options"

# shellcheck source=/dev/null
source "$completion"
complete_words() { # WORD... : the replies for the last word
  COMP_WORDS=("$(basename "$program")" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _vqd_display_fw_updater
  printf '%s\n' "${COMPREPLY[@]}"
}

manual=$(zcat "$man_page" | sed 's/\\-/-/g') || fail "cannot read $man_page"
for option in $options; do
  complete_words "$option" | grep -qxF -- "$option" || fail "the completion does not offer $option"
  grep -qF -- "$option" <<<"$manual" || fail "the manual page does not name $option"
done

# Values: the speeds, the faults (those with a value without a blank after them), files.
[ "$(complete_words --simulate --speed h)" = high ] || fail "--speed h does not complete to high"
complete_words --simulate --fault serial-p | grep -qxF serial-parity= ||
  fail "--fault serial-p does not offer serial-parity="
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/ftdi.trace"
[ "$(complete_words --trace "$scratch/ftdi.")" = "$scratch/ftdi.trace" ] ||
  fail "--trace does not complete a file name"
[ -z "$(complete_words --fx3-usb-id '')" ] || fail "--fx3-usb-id offers values it cannot know"

[ "$failures" -eq 0 ]
