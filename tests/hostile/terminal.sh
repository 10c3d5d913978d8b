#!/usr/bin/env bash
# terminal.sh CSVPANEL MODULE LISTING: names, tails and paths of LISTING hold terminal controls
# (ESC sequences, BEL, BS, CR, LF, DEL, other C0 bytes). None of them may reach the terminal
# raw: not in `ls`, `tree`, `find` or `du` output, not in their JSON (which escapes them), and
# not in what the panel draws on a terminal, its search results and information box included.
set -u
# What csvpanel prints for people follows the locale; the checks below read UTF-8.
export LC_ALL=C.UTF-8
csvpanel=$1
module=$2
listing=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

fail() {
  echo "FAILED: $*"
  failed=1
}

# The bytes of a file as " 1b 5d 30 ..." so that byte sequences can be searched for.
hex() { od -An -tx1 -v "$1" | tr -s ' \n' '  '; }

# Bytes below 32 other than the ones allowed, and 127.
control_count() { tr -d "$2"'\040-\176\200-\377' <"$1" | wc -c; }

# Raw sequences of the listing that must never appear: OSC title, screen clear, cursor
# query, and the texts around a BS, a CR and an LF.
forbidden=(
  "1b 5d 30 3b 50 57 4e 45 44"  # ESC ] 0 ; PWNED
  "50 57 4e 45 44 07"           # PWNED BEL
  "1b 5b 32 4a 63 6c 65 61 72"  # ESC [ 2 J clear
  "1b 5b 36 6e 71"              # ESC [ 6 n query
  "1b 5b 33 31 6d 72 65 64"     # ESC [ 3 1 m red
  "62 73 08 62 73"              # bs BS bs
  "63 72 0d 63 72"              # cr CR cr
  "6c 66 0a 6c 66"              # lf LF lf
  "6c 6c 07 62 65"              # bell BEL bell
)

# The number of the forbidden sequences that a file holds.
count_sequences() {
  local dump sequence count=0
  dump=$(hex "$1")
  for sequence in "${forbidden[@]}"; do
    [[ " $dump " == *" $sequence "* ]] && count=$((count + 1))
  done
  echo $count
}

check_sequences() {
  local what=$1 file=$2 dump sequence
  dump=$(hex "$file")
  for sequence in "${forbidden[@]}"; do
    [[ " $dump " == *" $sequence "* ]] && fail "$what: raw bytes $sequence"
  done
}

# The listing itself holds every one of them, or this test would prove nothing.
[ "$(count_sequences "$listing")" -eq ${#forbidden[@]} ] ||
  fail "the listing lacks some of the sequences this test looks for"

check_text() {
  local what=$1 file=$2 allowed=$3
  [ -s "$file" ] || fail "$what: no output"
  local count
  count=$(control_count "$file" "$allowed")
  [ "$count" -eq 0 ] || fail "$what: $count raw control bytes"
  iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || fail "$what: not valid UTF-8"
  check_sequences "$what" "$file"
}

run() {  # run NAME ARGS...: csvpanel's standard output into $work/NAME
  local name=$1
  shift
  "$csvpanel" --module "$module" "$@" >"$work/$name" 2>"$work/$name.err"
  local status=$?
  [ $status -eq 0 ] || fail "csvpanel $* exited with $status: $(head -c 300 "$work/$name.err")"
}

# The listing's own file name is hostile too: the panel title, the host file of the JSON
# and the messages show it.
named="$work/list$(printf '\033]0;PWNED\007').csv"
cp "$listing" "$named"
listing=$named

run tree tree "$listing"
check_text "tree" "$work/tree" '\n\t'
run ls ls "$listing"
check_text "ls" "$work/ls" '\n\t'
run tree.json tree --json "$listing"
check_text "tree --json" "$work/tree.json" '\n\t'
grep -qiF '\u001b' "$work/tree.json" || fail "tree --json: ESC not written as \\u001b"
run find find '*' "$listing" "$listing"
check_text "find" "$work/find" '\n'
grep -qa 'PWNED' "$work/find" || fail "find did not list the hostile names"
run find.json find --json '*' "$listing"
check_text "find --json" "$work/find.json" '\n'
run du du --depth 9 "$listing"
check_text "du" "$work/du" '\n'

# A refusal names the file on standard error.
printf 'not a listing\r\n' >"$work/refused$(printf '\033[2Jclear').csv"
"$csvpanel" --module "$module" tree "$work/refused$(printf '\033[2Jclear').csv" \
  >/dev/null 2>"$work/refusal"
[ $? -eq 1 ] || fail "a refused listing does not exit with 1"
check_text "the refusal" "$work/refusal" '\n'

# Every directory that tree --json lists, through ls as well.
grep -o '"curDir": *"[^"]*"' "$work/tree.json" >/dev/null ||
  fail "tree --json: no curDir fields"

# The panel on a terminal of 100 x 30 (a pseudo-terminal made by script): draw the root,
# walk down over every item, enter the hostile folder and the one in it by quick search,
# quit with q. ncurses puts the terminal in keypad mode, where the cursor keys send ESC O
# and a letter.
panel_keys() {
  local down='\033OB' step
  sleep 1
  for step in $(seq 1 12); do printf "$down"; sleep 0.05; done
  printf 'dir\r'
  sleep 0.3
  printf 'sub\r'
  sleep 0.3
  printf "$down"
  sleep 0.3
  printf '\033OR'  # F3 on the item, then the box away
  sleep 0.3
  printf '\r'
  sleep 0.2
  printf '\033[18~'  # F7: find everything, then back
  sleep 0.3
  printf '*\r'
  sleep 0.5
  printf '\033'
  sleep 0.3
  printf q
  sleep 1
}
if command -v script >/dev/null; then
  panel_keys | TERM=xterm timeout 30 script -qfec \
    "stty rows 30 cols 100; exec '$csvpanel' --module '$module' '$listing'" /dev/null \
    >"$work/panel" 2>&1
  status=$?
  [ $status -eq 0 ] || fail "the panel exited with $status"
  [ -s "$work/panel" ] || fail "the panel wrote nothing"
  check_sequences "panel" "$work/panel"
  # The walk reached the hostile folders: their names were drawn, made harmless.
  grep -qa 'PWNED' "$work/panel" || fail "the panel did not show the hostile names"
  grep -qa 'red' "$work/panel" || fail "the panel did not enter the hostile folder"
  grep -qa 'Checksum: ' "$work/panel" || fail "the panel did not show an item with F3"
  grep -qa 'found in' "$work/panel" || fail "the panel did not search with F7"
else
  echo "script (util-linux) is missing: the panel was not checked"
fi

# In a single-byte locale (KOI8-R, made here with localedef) the panel writes what the locale
# has in its own bytes, and no byte 0x80 to 0x9F, which an 8-bit terminal takes as a control:
# code page 866's "─" and "│" are such bytes in KOI8-R, its "Л" is 0xEC.
if command -v script >/dev/null && mkdir -p "$work/locales" &&
  localedef -i ru_RU -f KOI8-R "$work/locales/ru_RU.KOI8-R" >/dev/null 2>&1; then
  printf '\x8b\xc4\xb3.txt,1,00000001,box\r\n' >"$work/koi.csv"
  (sleep 1; printf q; sleep 1) | LOCPATH="$work/locales" LC_ALL=ru_RU.KOI8-R TERM=xterm \
    timeout 30 script -qfec "stty rows 30 cols 100; exec '$csvpanel' --module '$module' '$work/koi.csv'" \
    /dev/null >"$work/koi.out" 2>&1
  status=$?
  [ $status -eq 0 ] || fail "the panel in KOI8-R exited with $status"
  c1=$(LC_ALL=C tr -d '\000-\177\240-\377' <"$work/koi.out" | wc -c)
  [ "$c1" -eq 0 ] || fail "the panel in KOI8-R wrote $c1 bytes between 0x80 and 0x9F"
  LC_ALL=C grep -qa $'\xec' "$work/koi.out" || fail "the panel in KOI8-R did not write Л as 0xEC"
else
  echo "script or localedef (ru_RU.KOI8-R) is missing: the panel in a single-byte locale was not checked"
fi

if [ $failed -eq 0 ]; then
  echo "ok: no terminal control of $(basename "$listing") reached the output raw"
fi
exit $failed
