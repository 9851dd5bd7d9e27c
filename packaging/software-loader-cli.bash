# bash completion for software-loader-cli                           -*- shell-script -*-

_software_loader_cli()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local commands="upgrade read ports inspect pack factory-text records"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            upgrade | read | ports | inspect | pack | factory-text | records)
                command=${words[i]}
                break
                ;;
        esac
    done

    # The value of the option just typed.
    case $prev in
        --baud | -b)
            COMPREPLY=($(compgen -W "110 300 1200 2400 4800 9600 19200 38400 57600 115200" -- "$cur"))
            return
            ;;
        --port | -p)
            if [[ $command == records ]]; then
                local ports=(/dev/ttyUSB* /dev/ttyACM* /dev/ttyS*)
            else
                local ports=(/dev/ttyUSB* /dev/ttyACM* /dev/ttyS* /dev/serial/by-path/* /dev/serial/by-id/*)
            fi
            COMPREPLY=($(compgen -W "${ports[*]}" -- "$cur"))
            return
            ;;
        --kind)
            COMPREPLY=($(compgen -W "programs factory" -- "$cur"))
            return
            ;;
        --result)
            # Two results are two words: offered with the space escaped.
            local result
            COMPREPLY=()
            for result in ok failed stopped "port lost" "timed out"; do
                [[ $result == "$cur"* ]] && COMPREPLY+=("${result// /\\ }")
            done
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W "table csv json" -- "$cur"))
            return
            ;;
        --type)
            COMPREPLY=($(compgen -W "APP BOOTER SYSCONFIG" -- "$cur"))
            return
            ;;
        --simulate | --timeout | --address | --text[1-5] | --since | --last | --station | --server | --records-server)
            return  # a number or a free text
            ;;
        --output | -o | --records)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
    esac

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local ports_options="--port --simulate"
    local options
    case $command in
        upgrade)
            options="$ports_options --baud --auto-restart --timeout --console --json --quiet --records --no-records"
            options+=" --station --records-server"
            ;;
        read)
            options="$ports_options --kind --output --baud --timeout --console --json --quiet --records --no-records"
            options+=" --station --records-server"
            ;;
        ports) options="$ports_options --check --json" ;;
        pack) options="--type --address --text1 --text2 --text3 --text4 --text5 --invert" ;;
        records)
            if [[ " ${words[*]:2:cword-2} " == *" report "* ]]; then
                command="records report"
                options="--output --records --since --server --station"
            elif [[ " ${words[*]:2:cword-2} " == *" sync "* ]]; then
                command="records sync"
                options="--records --server --retry-refused --all"
            else
                options="--records --since --port --result --format --yield --last --server --station"
            fi
            ;;
        inspect | factory-text) options="" ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
        return
    fi

    # Positional words: files.
    compopt -o filenames 2>/dev/null
    case $command in
        upgrade | inspect)
            COMPREPLY=($(compgen -o plusdirs -f -X '!*.@(pck|bin|rs232|PCK|BIN|RS232)' -- "$cur"))
            ;;
        pack | factory-text)
            COMPREPLY=($(compgen -f -- "$cur"))
            ;;
        records)
            compopt +o filenames 2>/dev/null
            COMPREPLY=($(compgen -W "report sync" -- "$cur"))
            ;;
    esac
} &&
    complete -F _software_loader_cli software-loader-cli

# ex: filetype=sh
