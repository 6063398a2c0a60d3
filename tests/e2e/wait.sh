# Sourced by the end-to-end scripts.

# Waits until grep, with the given options and pattern, finds a line in
# FILE; false after SECONDS.
#   wait_for_grep SECONDS FILE GREP-ARGUMENTS...
wait_for_grep() {
  local seconds=$1 file=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until grep -q "$@" "$file" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.02
  done
}
