# Bash completion for unveq: options, a directory after -d, a worker count
# after -j, and VEQ archives.
_unveq()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}

    case $prev in
        -d|/d)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        -f|/f)
            # A wildcard of the user's own; nothing to offer.
            COMPREPLY=()
            return
            ;;
        -j|/j)
            # A number of workers: a few handy ones, and the processor count.
            local counts="1 2 4 8" cores
            cores=$(nproc 2>/dev/null || echo 1)
            [[ " $counts " == *" $cores "* ]] || counts+=" $cores"
            COMPREPLY=($(compgen -W "$counts" -- "$cur"))
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-l -t -d -f -m -M -j' -- "$cur"))
        return
    fi

    # Archives, whatever the case of their extension, and folders to walk into.
    compopt -o filenames 2>/dev/null
    local IFS=$'\n' file
    COMPREPLY=()
    while read -r file; do
        [ -n "$file" ] || continue
        if [ -d "$file" ]; then
            COMPREPLY+=("$file")
        else
            local lower=${file,,}
            [[ $lower == *.veq ]] && COMPREPLY+=("$file")
        fi
    done < <(compgen -f -- "$cur")
}
complete -F _unveq unveq
