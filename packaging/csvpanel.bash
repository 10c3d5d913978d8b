# bash completion for csvpanel: its commands, the options of each, and their values.
#
# A command adds its name to _csvpanel_commands and a line to each of the three tables
# below where it has something of its own: its options, the values of an option that
# takes one, the arguments that are no option.

_csvpanel_commands='ls tree find du mount make check'

# _csvpanel_options COMMAND: its options; "" stands for csvpanel alone (the panel).
_csvpanel_options() {
  case $1 in
    '') echo '--module --help --version' ;;
    ls) echo '--json --module --help' ;;
    tree) echo '--json --module --help' ;;
    find) echo '--json --type --module --help' ;;
    du) echo '--json --depth --module --help' ;;
    mount) echo '-f --foreground --module --help' ;;
    make) echo '-o --flat --encoding --tail --jobs --quiet --help' ;;
    check) echo '--quiet --json --jobs --module --help' ;;
  esac
}

# _csvpanel_values OPTION: how to complete its value (a kind, as _csvpanel_complete_as
# takes it, or "value" for one that nothing can complete); nothing for an option that takes
# no value.
_csvpanel_values() {
  case $1 in
    --module) echo 'file:*.so' ;;
    -o) echo 'file:*.csv' ;;
    --encoding) echo 'words:866 1251' ;;
    --tail) echo 'words:none mtime' ;;
    --type) echo 'words:f d' ;;
    --depth | --jobs) echo 'value' ;;
  esac
}

# _csvpanel_arguments COMMAND N: how to complete the Nth argument of COMMAND that is no
# option; COMMAND "" is the panel.
_csvpanel_arguments() {
  case $1:$2 in
    find:1 | du:2) ;;
    make:1 | check:2) echo 'dir' ;;
    find:* | mount:*) echo 'file:*.csv' ;;
    *:1) echo 'file:*.csv' ;;
  esac
}

# _csvpanel_complete_as KIND WORD: adds to COMPREPLY what completes WORD as a KIND:
# "file:PATTERN" (such files, and folders to go into), "dir" (folders), "words:W1 W2 ...".
_csvpanel_complete_as() {
  local kind=$1 cur=$2 IFS=$'\n'
  case $kind in
    file:*)
      compopt -o filenames 2>/dev/null
      COMPREPLY+=($(compgen -d -- "$cur") $(compgen -f -X "!${kind#file:}" -- "$cur"))
      ;;
    dir)
      compopt -o filenames 2>/dev/null
      COMPREPLY+=($(compgen -d -- "$cur"))
      ;;
    words:*)
      IFS=$' \t\n'
      COMPREPLY+=($(compgen -W "${kind#words:}" -- "$cur"))
      ;;
  esac
}

_csvpanel() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command='' arguments=0 word name i
  COMPREPLY=()

  # The words before the one being completed: the command, and how many arguments it has.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == -* ]]; then
      [[ $word != *=* && -n $(_csvpanel_values "$word") ]] && ((i++))
      continue
    fi
    if [[ -z $command && $arguments -eq 0 ]]; then
      for name in $_csvpanel_commands; do
        [[ $word == "$name" ]] && command=$name
      done
      [[ -n $command ]] && continue
    fi
    ((arguments++))
  done

  local kind
  kind=$(_csvpanel_values "$prev")
  if [[ -n $kind && $prev == -* ]]; then
    _csvpanel_complete_as "$kind" "$cur"
    return
  fi
  if [[ $cur == -* ]]; then
    _csvpanel_complete_as "words:$(_csvpanel_options "$command")" "$cur"
    return
  fi
  if [[ -z $command && $arguments -eq 0 ]]; then
    _csvpanel_complete_as "words:$_csvpanel_commands" "$cur"
  fi
  kind=$(_csvpanel_arguments "$command" $((arguments + 1)))
  [[ -n $kind ]] && _csvpanel_complete_as "$kind" "$cur"
  return 0
}

complete -F _csvpanel csvpanel
