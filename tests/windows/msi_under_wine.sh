#!/usr/bin/env bash
# The Windows installer under Wine, in the prefix that scripts/test-windows
# made (WINEPREFIX, with its wineserver running): built by
# scripts/package-windows from the Windows build in the folder given as $1,
# installed silently, the installed kelvaro-cli.exe asked its version, the
# Start menu shortcut and the entry in the installed programs looked at, then
# uninstalled, which must leave nothing behind. A newer version must replace
# it, and an older one must be refused. Skips when the build has no kelvaro
# target (the window), and fails when anything else is missing.
#
# Wine's ways, as seen with Debian's Wine 8:
# - it puts the Start menu shortcut of a per-machine package in the user's
#   Start menu, not in the one of all users (it takes ProgramMenuFolder before
#   ALLUSERS), so the shortcut is looked for in both;
# - msiexec's exit status is the low byte of the Windows one (1603 is 67);
# - winemenubuilder would copy each new shortcut into the Linux desktop's
#   menu in $HOME, so it is kept from running;
# - it writes no DisplayIcon into the entry in the installed programs.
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
# The same package a build later: one more in the version's last field.
newer="${version%.*}.$((${version##*.} + 1))"
(cd "$dir/packaging/windows/files" &&
  wixl --arch x64 -D ProductVersion="$newer" -o "$work/newer.msi" "$root/packaging/windows/kelvaro.wxs") ||
  { echo "FAIL: could not build version $newer"; exit 1; }

folder="$WINEPREFIX/drive_c/Program Files/Kelvaro"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

msiexec() {
  "$wine" msiexec "$1" "$("$wine" winepath -w "$2")" /qn
}
shortcuts() {
  find "$WINEPREFIX/drive_c" -path '*/Start Menu/Programs/Kelvaro.lnk'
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
installed_as() {
  local expected=$1 got
  got=$(entries)
  [ "$got" = "Kelvaro|WEDRA|$expected" ] || fail "installed programs: expected 'Kelvaro|WEDRA|$expected', found '${got//$'\n'/, }'"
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
installed_as "$version"
msiexec /x "$msi" || fail "msiexec /x exited $?"
nothing_left "after uninstalling"

echo "-- version $newer replaces $version; $version is refused over it"
msiexec /i "$msi" || fail "msiexec /i exited $?"
msiexec /i "$work/newer.msi" || fail "msiexec /i of $newer exited $?"
installed_as "$newer"
msiexec /i "$msi" && fail "$version installed over $newer"
installed_as "$newer"
[ -f "$folder/kelvaro-cli.exe" ] || fail "kelvaro-cli.exe went with the refused $version"
msiexec /x "$work/newer.msi" || fail "msiexec /x of $newer exited $?"
nothing_left "after uninstalling $newer"
echo "the installer under Wine took $(($(date +%s) - start)) s"

[ $failures -eq 0 ] || exit 1
echo "the installer under Wine: all passed"
