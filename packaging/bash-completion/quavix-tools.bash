# bash completion for quavix-decode, quavix-play and quavix-redact                    -*- shell-script -*-
#
# The options come from the program's own --help at the moment of completing, so they follow the
# program as options are added. An option that --help shows with an upper-case value after it
# ("--rate R", "--write OUT.wav") takes a value: a value that reads like a file name (it has a dot
# or says FILE, LIST, PATH or OUT) completes as one, DIR as a folder, any other is left to the user.

# The long options named in the --help text of program $1, one per line: "--name" or
# "--name VALUE" (the latter when --help shows a value after it anywhere).
_quavix_options()
{
    LC_ALL=C "$1" --help 2>/dev/null |
        command grep -oE -- '(^|[][ ,(|])--[a-z0-9][a-z0-9-]*( [A-Z][A-Za-z0-9_.]*)?' |
        command sed -E 's/^[][ ,(|]//' |
        LC_ALL=C command sort -u
}

_quavix_tool()
{
    local cur prev words cword
    _init_completion || return

    local options value
    options=$(_quavix_options "$1")
    value=$(command awk -v option="$prev" '$1 == option && NF > 1 { print $2; exit }' <<<"$options")
    if [[ -n $value ]]; then
        case $value in
            *DIR*) _filedir -d ;;
            *.* | *FILE* | *LIST* | *PATH* | OUT) _filedir ;;
        esac
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(command awk '!seen[$1]++ { print $1 }' <<<"$options")" -- "$cur"))
        return
    fi
    _filedir
} &&
    complete -F _quavix_tool quavix-decode quavix-play quavix-redact
