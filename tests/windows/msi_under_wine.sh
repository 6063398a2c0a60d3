#!/usr/bin/env bash
# The Windows installer under Wine, in the prefix that scripts/test-windows
# made (WINEPREFIX, with its wineserver running): built by
# scripts/package-windows from the Windows build in the folder given as $1,
# installed silently, the installed kelvaro-cli.exe asked its version, the
# Start menu shortcut and the entry in the installed programs looked at (its
# links, size and no Change), then uninstalled, which must leave nothing
# behind. The same package installed again, and another build of the same
# version, must each replace it, leaving one entry; a newer version must
# replace it, and an older one must be refused. The package's own tables are
# read with msitools' msiinfo: the file versions are the programs' own.
# Skips when the build has no kelvaro target (the window), and fails when
# anything else is missing.
#
# Wine's ways, as seen with Debian's Wine 8:
# - it puts the Start menu shortcut of a per-machine package in the user's
#   Start menu, not in the one of all users (it takes ProgramMenuFolder before
#   ALLUSERS), so the shortcut is looked for in both;
# - msiexec's exit status is the low byte of the Windows one (1603 is 67);
# - winemenubuilder would copy each new shortcut into the Linux desktop's
#   menu in $HOME, so it is kept from running;
# - it writes no DisplayIcon into the entry in the installed programs, and
#   gives it ARPSIZE as Size with an EstimatedSize of 0 (Windows works the
#   size out itself).
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
dir="${1:-$root/build-windows}"
wine=/usr/lib/wine/wine64
: "${WINEPREFIX:?run by scripts/test-windows, in its Wine prefix}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"

echo "== the installer under Wine"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

"$root/scripts/package-windows" >"$work/package.out" 2>&1 || {
  cat "$work/package.out"
  echo "FAIL: scripts/package-windows"
  exit 1
}
msi=$(tail -n 1 "$work/package.out")
version=$(basename "$msi" | sed -n 's/^kelvaro-\(.*\)-x64\.msi$/\1/p')
echo "$msi, version $version"
# The same programs packed again, as the build packs them: another build of
# the same version, with a product code of its own, and the same package a
# build later, one more in the version's last field.
pack() {
  cmake -DPRODUCT_VERSION="$1" -DMSI="$2" -P "$dir/packaging/windows/pack-msi.cmake" >/dev/null ||
    { echo "FAIL: could not pack version $1"; exit 1; }
}
newer="${version%.*}.$((${version##*.} + 1))"
pack "$newer" "$work/newer.msi"
pack "$version" "$work/rebuilt.msi"
homepage=$(sed -n 's/^KELVARO_HOMEPAGE:STRING=//p' "$dir/CMakeCache.txt")
help_url=$(sed -n 's/^KELVARO_HELP_URL:STRING=//p' "$dir/CMakeCache.txt")

# A row of one of the package's tables, as msiinfo exports it (tab-separated),
# picked by its first column. msiinfo writes a table's binary streams into a
# folder named after it, so it runs in the scratch folder.
table_row() {
  (cd "$work" && msiinfo export "$1" "$2") | tr -d '\r' | awk -F '\t' -v key="$3" 'NR > 3 && $1 == key'
}
product_code() {
  table_row "$1" Property ProductCode | cut -f 2
}
# The file version in a program's fixed version information, which Windows
# Installer compares: the four words after the signature FEEF04BD and the
# structure's own version.
fixed_file_version() {
  local at
  at=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$1" | head -n 1 | cut -d: -f1)
  [ -n "$at" ] && od -An -tu2 -j $((at + 8)) -N8 "$1" | awk '{ print $2 "." $1 "." $4 "." $3 }'
}

echo "-- the package's tables"
code=$(product_code "$msi")
rebuilt_code=$(product_code "$work/rebuilt.msi")
echo "product codes: $code, rebuilt $rebuilt_code"
[ -n "$code" ] || fail "the package has no product code"
[ "$code" != "$rebuilt_code" ] || fail "two builds of $version share the product code $code"
for program in kelvaro.exe kelvaro-cli.exe; do
  row=$(table_row "$msi" File "${program//-/_}")
  own=$(fixed_file_version "$dir/packaging/windows/files/$program")
  echo "File: $row"
  [ -n "$own" ] || fail "$program has no fixed version information"
  [ "$(cut -f 5 <<<"$row")" = "$own" ] || fail "$program: the File table's version is not its own $own"
  [ "$(cut -f 6 <<<"$row")" = 1033 ] || fail "$program: the File table gives no language"
done
for property in ARPNOMODIFY=1 ARPPRODUCTICON=kelvaro.exe "ARPURLINFOABOUT=$homepage" "ARPHELPLINK=$help_url"; do
  [ "$(table_row "$msi" Property "${property%%=*}" | cut -f 2)" = "${property#*=}" ] || fail "Property: no $property"
done
[ -n "$(table_row "$msi" Icon kelvaro.exe)" ] || fail "the Icon table has no kelvaro.exe for ARPPRODUCTICON"

folder="$WINEPREFIX/drive_c/Program Files/Kelvaro"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

msiexec() {
  "$wine" msiexec "$1" "$("$wine" winepath -w "$2")" /qn
}
shortcuts() {
  find "$WINEPREFIX/drive_c" -path '*/Start Menu/Programs/Kelvaro.lnk'
}
# The keys of the entries named Kelvaro in the installed programs: their
# product codes.
entry_keys() {
  "$wine" reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | awk '
    /^HKEY/ { key = $0; sub(/.*\\/, "", key) }
    $1 == "DisplayName" && substr($0, index($0, "REG_SZ") + 10) == "Kelvaro" { print key }'
}
# One value of the entry with the given key, as reg prints it (0x1 for a
# DWORD of 1).
entry_value() {
  "$wine" reg query "$uninstall_key\\$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v name="$2" '
    $1 == name && match($0, /REG_[A-Z_]+ */) { print substr($0, RSTART + RLENGTH) }'
}
# The entries in the installed programs, as "name|publisher|version" lines.
entries() {
  "$wine" reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | awk '
    /^HKEY/ { if (name != "") print name "|" publisher "|" version; name = publisher = version = "" }
    $1 == "DisplayName" { name = substr($0, index($0, "REG_SZ") + 10) }
    $1 == "Publisher" { publisher = substr($0, index($0, "REG_SZ") + 10) }
    $1 == "DisplayVersion" { version = substr($0, index($0, "REG_SZ") + 10) }
    END { if (name != "") print name "|" publisher "|" version }' | grep '^Kelvaro|'
}
# One entry, of the version and product code given.
installed_as() {
  local expected=$1 code=$2 got
  echo "installed programs: $(paste -d ' ' <(entry_keys) <(entries) | paste -sd ';')"
  got=$(entries)
  [ "$got" = "Kelvaro|WEDRA|$expected" ] || fail "installed programs: expected 'Kelvaro|WEDRA|$expected', found '${got//$'\n'/, }'"
  got=$(entry_keys)
  [ "$got" = "$code" ] || fail "installed programs: expected the entry $code, found '${got//$'\n'/, }'"
}
nothing_left() {
  [ ! -e "$folder" ] || fail "$1: $folder is still there: $(ls "$folder" 2>&1)"
  [ -z "$(shortcuts)" ] || fail "$1: a shortcut is still there: $(shortcuts)"
  [ -z "$(entries)" ] || fail "$1: still in the installed programs: $(entries)"
  local stray
  stray=$(find "$WINEPREFIX/drive_c" -iname 'kelvaro*.exe')
  [ -z "$stray" ] || fail "$1: files left: $stray"
}

start=$(date +%s)
nothing_left "before installing"

msiexec /i "$msi" || fail "msiexec /i exited $?"
[ -f "$folder/kelvaro.exe" ] || fail "kelvaro.exe is not under Program Files\\Kelvaro"
"$wine" 'C:\Program Files\Kelvaro\kelvaro-cli.exe' --version >"$work/version.out" 2>&1 || fail "installed --version exited $?"
tr -d '\r' <"$work/version.out" | head -n 1 | tee "$work/version.txt"
grep -qx "kelvaro-cli 3.3.0" "$work/version.txt" || fail "the installed kelvaro-cli.exe did not say 3.3.0"
link=$(shortcuts)
if [ "$(printf '%s\n' "$link" | grep -c .)" -ne 1 ]; then
  fail "expected one Start menu shortcut Kelvaro, found: '$link'"
else
  echo "shortcut: ${link#"$WINEPREFIX/"}"
  # A link's strings are in UTF-16 or in the code page; without the NULs both read.
  tr -d '\0' <"$link" >"$work/link.txt"
  grep -qF 'C:\Program Files\Kelvaro\kelvaro.exe' "$work/link.txt" || fail "the shortcut does not lead to kelvaro.exe"
  # Its icon is the installer's copy of kelvaro.exe, whose icon resource it shows.
  icon=$(grep -aoE 'C:\\windows\\Installer\\\{[0-9A-F-]+\}\\kelvaro\.exe' "$work/link.txt" | head -n 1)
  icon_file=${icon#C:?}
  icon_file="$WINEPREFIX/drive_c/${icon_file//\\//}"
  if [ -z "$icon" ] || ! cmp -s "$icon_file" "$folder/kelvaro.exe"; then
    fail "the shortcut's icon is not kelvaro.exe's ('$icon')"
  fi
fi
installed_as "$version" "$code"
"$wine" reg query "$uninstall_key\\$code" | tr -d '\r' | grep -E '^ +(DisplayName|DisplayVersion|Publisher|HelpLink|URLInfoAbout|NoModify|Size|EstimatedSize|UninstallString) '
[ "$(entry_value "$code" HelpLink)" = "$help_url" ] || fail "the entry's help link is not $help_url"
[ "$(entry_value "$code" URLInfoAbout)" = "$homepage" ] || fail "the entry's about link is not $homepage"
[ "$(entry_value "$code" NoModify)" = 0x1 ] || fail "the entry offers a Change that changes nothing"
kilobytes=$((($(stat -c %s "$folder/kelvaro.exe") + $(stat -c %s "$folder/kelvaro-cli.exe") + 1023) / 1024))
[ "$(entry_value "$code" Size)" = "$kilobytes" ] || fail "the entry's size is not the $kilobytes KB its files take"
msiexec /x "$msi" || fail "msiexec /x exited $?"
nothing_left "after uninstalling"

echo "-- the same version again: the same package, then another build of it, each leaves one entry"
msiexec /i "$msi" || fail "msiexec /i exited $?"
msiexec /i "$msi" || fail "msiexec /i a second time exited $?"
installed_as "$version" "$code"
msiexec /i "$work/rebuilt.msi" || fail "msiexec /i of the rebuilt $version exited $?"
installed_as "$version" "$rebuilt_code"
"$wine" 'C:\Program Files\Kelvaro\kelvaro-cli.exe' --version 2>&1 | tr -d '\r' | head -n 1 | grep -qx "kelvaro-cli $version" ||
  fail "kelvaro-cli.exe does not run after the rebuilt $version replaced the first"
[ -f "$folder/kelvaro.exe" ] || fail "kelvaro.exe went with the replaced build"
[ "$(shortcuts | grep -c .)" -eq 1 ] || fail "expected one Start menu shortcut after the rebuilt $version, found: '$(shortcuts)'"
msiexec /x "$work/rebuilt.msi" || fail "msiexec /x of the rebuilt $version exited $?"
nothing_left "after uninstalling the rebuilt $version"

echo "-- version $newer replaces $version; $version is refused over it"
msiexec /i "$msi" || fail "msiexec /i exited $?"
msiexec /i "$work/newer.msi" || fail "msiexec /i of $newer exited $?"
newer_code=$(product_code "$work/newer.msi")
installed_as "$newer" "$newer_code"
msiexec /i "$msi" && fail "$version installed over $newer"
installed_as "$newer" "$newer_code"
[ -f "$folder/kelvaro-cli.exe" ] || fail "kelvaro-cli.exe went with the refused $version"
msiexec /x "$work/newer.msi" || fail "msiexec /x of $newer exited $?"
nothing_left "after uninstalling $newer"
echo "the installer under Wine took $(($(date +%s) - start)) s"

[ $failures -eq 0 ] || exit 1
echo "the installer under Wine: all passed"
