# Bash completion for veqpack: options, a method after -c, a level after -z,
# a worker count after -j, an archive after -L, then a folder and an archive.
# -m, -M and -r steer -L.
_veqpack()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}

    case $prev in
        -c|/c)
            COMPREPLY=($(compgen -W 'deflate zlib lzw store' -- "$cur"))
            return
            ;;
        -z|/z)
            COMPREPLY=($(compgen -W '0 1 2 3 4 5 6 7 8 9' -- "$cur"))
            return
            ;;
        -j|/j)
            local counts="1 2 4 8" cores
            cores=$(nproc 2>/dev/null || echo 1)
            [[ " $counts " == *" $cores "* ]] || counts+=" $cores"
            COMPREPLY=($(compgen -W "$counts" -- "$cur"))
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-o -s -b -x -c -z -j -L -m -M -r' -- "$cur"))
        return
    fi

    # Folders to pack and archives, whatever the case of their extension.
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
complete -F _veqpack veqpack
