# bash completion for xwdhost
_xwdhost() {
    local cur prev words cword
    _init_completion -s || return

    local cmd="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            info | load | save) cmd=${words[i]}; break ;;
        esac
    done

    if [[ -z $cmd ]]; then
        COMPREPLY=($(compgen -W 'info load save -v --verbose --help --version' -- "$cur"))
        return
    fi

    case $prev in
        --to)
            case $cmd in
                load) COMPREPLY=($(compgen -W 'png ppm pgm pbm pam bmp' -- "$cur")) ;;
                save) COMPREPLY=($(compgen -W 'xwd' -- "$cur")) ;;
            esac
            return ;;
        --format) COMPREPLY=($(compgen -W 'x11 x10' -- "$cur")); return ;;
        --depth)
            local format=x11
            for ((i = 1; i < cword; i++)); do
                [[ ${words[i]} == --format && ${words[i + 1]} == x10 ]] && format=x10
                [[ ${words[i]} == --format=x10 ]] && format=x10
            done
            if [[ $format == x10 ]]; then
                COMPREPLY=($(compgen -W '1 4 8' -- "$cur"))
            else
                COMPREPLY=($(compgen -W '1 4 8 32' -- "$cur"))
            fi
            return ;;
        -o | --output-dir) _filedir -d; return ;;
        -j | --jobs | --threads)
            COMPREPLY=($(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 1)")" -- "$cur"))
            return ;;
        --background | --fill) COMPREPLY=($(compgen -W '#ffffff #000000' -- "$cur")); return ;;
        --size) COMPREPLY=($(compgen -W '128 256 512 1024' -- "$cur")); return ;;
    esac

    if [[ $cur == -* ]]; then
        local opts
        case $cmd in
            info) opts='--json -v --verbose --help' ;;
            load) opts='-o --output-dir --to -j --jobs --threads --size --in-place --force --partial --fill -q --quiet -v --verbose --help' ;;
            save) opts='-o --output-dir --to --format --depth --bottom-up --background -j --jobs --force -q --quiet -v --verbose --help' ;;
        esac
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
        return
    fi

    # XWD files, and the compressed ones xwdhost reads.
    local xwds='xwd|xwd.gz|xwd.bz2|xwd.xz|xwd.zst'
    case $cmd in
        info) _filedir "$xwds" ;;
        load)
            # The first name is an XWD input; the next may be an output of any type.
            local names=0
            for ((i = i + 1; i < cword; i++)); do
                case ${words[i]} in
                    --to | --threads | --size | -j | --jobs | -o | --output-dir | --fill) ((i++)) ;;
                    -*) ;;
                    *) ((names++)) ;;
                esac
            done
            if ((names == 0)); then _filedir "$xwds"; else _filedir; fi ;;
        save) _filedir ;;
    esac
} &&
    complete -F _xwdhost xwdhost
