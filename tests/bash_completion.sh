#!/usr/bin/env bash
# Bash completion for kelvaro-cli, driven as bash drives it when Tab is
# pressed: the line split into COMP_WORDS at the characters bash breaks words
# at (the colon of sim:type1 and the = of --port= become words of their own),
# the completion function called, its replies sorted. Skipped (status 77)
# where bash-completion is not installed.
#   bash_completion.sh COMPLETION_FILE KELVARO_CLI
set -euo pipefail
framework=/usr/share/bash-completion/bash_completion
if [ ! -f "$framework" ]; then
  echo "bash-completion is not installed: skipped"
  exit 77
fi
completion="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/files/folder"
ln -s "$(realpath "$2")" "$work/bin/kelvaro-cli"
touch "$work/files/report.json" "$work/files/notes.txt" "$work/files/backup.json"
failures=0

# The sorted replies to Tab at the end of LINE, then "|" and the options the
# function set with compopt.
complete_line() {
  (cd "$work/files" && PATH="$work/bin:$PATH" bash -c '
    source "$1"
    source "$2"
    options=""
    compopt() { options+="$* "; }
    line=$3
    words=()
    read -ra parts <<<"$line"
    for part in "${parts[@]}"; do
      while [[ $part =~ ^([^:=]*)([:=]+)(.*)$ ]]; do
        [[ -n ${BASH_REMATCH[1]} ]] && words+=("${BASH_REMATCH[1]}")
        words+=("${BASH_REMATCH[2]}")
        part=${BASH_REMATCH[3]}
      done
      [[ -n $part ]] && words+=("$part")
    done
    [[ $line == *" " ]] && words+=("")
    COMP_LINE=$line COMP_POINT=${#line}
    COMP_WORDS=("${words[@]}") COMP_CWORD=$((${#words[@]} - 1))
    _kelvaro_cli kelvaro-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
    printf "|%s" "$options"' _ "$framework" "$completion" "$1")
}

# The replies to LINE are exactly WANT.
is() {
  local got
  got="$(complete_line "$2")"
  got="${got%%|*}"
  [ "$got" = "$1" ] || { echo "FAIL: '$2<Tab>' gave '$got', want '$1'" >&2; failures=$((failures + 1)); }
}
# The replies to LINE hold each of the words after it.
has() {
  local line="$1" got word
  shift
  got=" $(complete_line "$line")"
  for word in "$@"; do
    [[ "${got%%|*}" == *" $word "* ]] || { echo "FAIL: '$line<Tab>' gave '$got', lacking '$word'" >&2; failures=$((failures + 1)); }
  done
}
# The replies to LINE hold none of the words after it.
lacks() {
  local line="$1" got word
  shift
  got=" $(complete_line "$line")"
  for word in "$@"; do
    [[ "${got%%|*}" != *" $word "* ]] || { echo "FAIL: '$line<Tab>' gave '$got', with '$word'" >&2; failures=$((failures + 1)); }
  done
}

# Options, from the program's own --help; one that takes a value ends in =
# and the cursor stays on it.
is "--clear-history --clear-personal --clear-profile " "kelvaro-cli --clear"
[[ "$(complete_line "kelvaro-cli --po")" == "--port= |-o nospace " ]] ||
  { echo "FAIL: '--po<Tab>' is not '--port=' without a space: '$(complete_line "kelvaro-cli --po")'" >&2; failures=$((failures + 1)); }
# Values, after the option or its =; a colon splits the word being completed.
for option in "--type " "-t " "--type="; do is "1 2 3 auto " "kelvaro-cli $option"; done
is "auto " "kelvaro-cli -t a"
has "kelvaro-cli -p sim:type1 --de" --detect
for option in "--port " "-p " "--port="; do
  is "sim:type1 sim:type2 sim:type3 " "kelvaro-cli ${option}sim"
  is "type1 type2 type3 " "kelvaro-cli ${option}sim:t"
done
is "type3 " "kelvaro-cli --port=sim:type3"
is "" "kelvaro-cli --check="
# The port as the operand, also after --, and nothing once a port is given.
is "type1 type2 type3 " "kelvaro-cli -t 3 sim:ty"
is "sim:type1 sim:type2 sim:type3 " "kelvaro-cli -t 3 --clear-history sim"
is "sim:type1 sim:type2 sim:type3 " "kelvaro-cli -t 3 -- sim"
is "sim:type1 sim:type2 sim:type3 " "kelvaro-cli --report out.json -t 3 sim"
has "kelvaro-cli -t 1 " sim:type1 --clear-history --check
for given in "-p sim:type1" "--port=sim:type1" "-psim:type1" "sim:type1" "-- sim:type1"; do
  is "" "kelvaro-cli $given -t 1 sim"
  lacks "kelvaro-cli $given -t 1 " sim:type1
done
has "kelvaro-cli -p sim:type1 -t 1 " --clear-history
# File names for the report, after the option or its =.
is "report.json " "kelvaro-cli --check --report r"
is "report.json " "kelvaro-cli --check --report=r"
is "backup.json folder notes.txt report.json " "kelvaro-cli --report "
is "backup.json folder notes.txt report.json " "kelvaro-cli --report="
# And for the backup to put back, whose name is no port.
is "backup.json " "kelvaro-cli --restore b"
is "backup.json " "kelvaro-cli -p sim:type2 --restore=b"
is "sim:type1 sim:type2 sim:type3 " "kelvaro-cli --restore backup.json sim"
# And for the backup an erase takes, whose file name is not taken for the port.
is "report.json " "kelvaro-cli -t 2 --clear-history --backup r"
is "backup.json folder notes.txt report.json " "kelvaro-cli --backup="
is "sim:type1 sim:type2 sim:type3 " "kelvaro-cli --backup old.json -t 3 sim"
has "kelvaro-cli -t 1 " --backup=

if [ "$failures" -ne 0 ]; then
  echo "bash completion: $failures check(s) failed" >&2
  exit 1
fi
echo "bash completion: every check passed"
