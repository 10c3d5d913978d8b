#!/usr/bin/env bash
# The manual page and the bash completion against csvpanel itself: the completion knows
# every command and option that csvpanel's help lists; every command that it knows has its
# block in the man page and is named by csvpanel --help, every option that it offers is
# described in the man page and in the command's --help; and Tab gives what a user expects.
#   check_docs.sh CSVPANEL MANPAGE COMPLETION
set -euo pipefail
csvpanel=$1 manpage=$2 completion=$3
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$manpage" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns: $warnings"
text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$manpage" 2>/dev/null | col -b)

# section NAME: the lines of that section of the man page.
section() {
  awk -v name="$1" '/^[A-Z]/ { on = ($0 == name); next } on' <<<"$text"
}
# command_block NAME: the block of that command under COMMANDS (its line, indented by 7,
# and the lines indented further that follow).
command_block() {
  section COMMANDS | awk -v name="$1" '
    /^       [^ ]/ { on = ($1 == name) } on'
}

# help_entries TITLE: the first words of the entries under "TITLE:" in a help text on
# standard input.
help_entries() {
  awk -v title="$1:" '$0 == title { on = 1; next } /^[^ ]/ { on = 0 } on && /^  [^ ]/ { print $1 }'
}
# help_options: the options of a help text on standard input, each by its long name, or by
# its short one where it has no long one ("-h,--help" gives --help, "-o" gives -o).
help_options() {
  help_entries Options | awk -F, '{ print $NF }'
}

. "$completion"
global=$(section OPTIONS)

# What csvpanel says it has, the completion has too.
for command in $("$csvpanel" --help | help_entries Commands); do
  grep -qw -- "$command" <<<"$_csvpanel_commands" || fail "the completion lacks the command $command"
done
for command in "" $_csvpanel_commands; do
  for option in $("$csvpanel" $command --help | help_options); do
    grep -qw -- "$option" <<<"$(_csvpanel_options "$command")" ||
      fail "the completion lacks ${command:-csvpanel} $option"
  done
done
for command in $_csvpanel_commands; do
  block=$(command_block "$command")
  [ -n "$block" ] || { fail "the man page has no block for $command"; continue; }
  grep -qw -- "$command" <<<"$(section SYNOPSIS)" || fail "SYNOPSIS lacks $command"
  grep -qE "(^|[^-])\\b$command\\b" <<<"$("$csvpanel" --help)" || fail "csvpanel --help lacks $command"
  help=$("$csvpanel" "$command" --help)
  for option in $(_csvpanel_options "$command"); do
    grep -qw -- "$option" <<<"$block$global" || fail "the man page lacks $command $option"
    grep -qw -- "$option" <<<"$help" || fail "csvpanel $command --help lacks $option"
  done
done
for option in $(_csvpanel_options ""); do
  grep -qw -- "$option" <<<"$global" || fail "OPTIONS in the man page lacks $option"
done

# What Tab gives, in a folder of listings, other files and subfolders: the words typed so
# far (the last one being completed) and the replies.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir disk1 disk2
touch floppy.csv installer.csv notes.txt csvlist.so
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _csvpanel
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
listings='disk1 disk2 floppy.csv installer.csv'
while IFS='|' read -r words want; do
  read -r -a typed <<<"$words"
  [[ $words == *' ' ]] && typed+=("")
  got=$(complete_words "${typed[@]}")
  want=$(printf '%s\n' $want | sort | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "[$words] completes to [$got], wanted [$want]"
done <<EOT
csvpanel |$_csvpanel_commands $listings
csvpanel t|tree
csvpanel -|$(_csvpanel_options "")
csvpanel --module |disk1 disk2 csvlist.so
csvpanel --module x.so |$_csvpanel_commands $listings
csvpanel ls -|$(_csvpanel_options ls)
csvpanel ls |$listings
csvpanel ls fl|floppy.csv
csvpanel ls floppy.csv |
csvpanel tree --json in|installer.csv
csvpanel floppy.csv |
csvpanel make -|$(_csvpanel_options make)
csvpanel make --encoding |866 1251
csvpanel make --tail m|mtime
csvpanel make -o f|floppy.csv
csvpanel make --jobs |
csvpanel make --jobs 4 |disk1 disk2
csvpanel make disk1 |
csvpanel check -|$(_csvpanel_options check)
csvpanel check --json floppy.csv |disk1 disk2
csvpanel check fl|floppy.csv
csvpanel find -|$(_csvpanel_options find)
csvpanel find --type |f d
csvpanel find |
csvpanel find '*.jpg' |$listings
csvpanel find --type f '*.jpg' floppy.csv in|installer.csv
csvpanel du --depth |
csvpanel du --depth 2 |$listings
csvpanel du floppy.csv |
csvpanel mount -f |$listings
csvpanel mount floppy.csv installer.csv d|disk1 disk2
EOT

[ $failures -eq 0 ] || exit 1
echo "man page and completion: $(wc -w <<<"$_csvpanel_commands") commands, their options and Tab"
