# bash completion for brevanto-cli: its commands, their options, and the
# files or values each option takes. Installed in
# /usr/share/bash-completion/completions/brevanto-cli.

# Files (and folders, to walk into) whose names end in one of the given
# suffixes, any case; no suffix: every file.
_brevanto_cli_files()
{
    local cur=$1 candidate lower suffix
    shift
    compopt -o filenames 2>/dev/null
    while IFS= read -r candidate; do
        if [[ -d $candidate || $# -eq 0 ]]; then
            COMPREPLY+=("$candidate")
            continue
        fi
        lower=${candidate,,}
        for suffix in "$@"; do
            if [[ $lower == *."$suffix" ]]; then
                COMPREPLY+=("$candidate")
                break
            fi
        done
    done < <(compgen -f -- "$cur")
}

_brevanto_cli_folders()
{
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$1")
}

_brevanto_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local command="" i
    COMPREPLY=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        generate | send | verify | key)
            command=${COMP_WORDS[i]}
            break
            ;;
        esac
    done
    if [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "generate send verify key --help --version" -- "$cur")
        return
    fi
    if [[ $command == key && $prev == key ]]; then
        mapfile -t COMPREPLY < <(compgen -W "create public page" -- "$cur")
        return
    fi

    case $prev in
    --template)
        _brevanto_cli_files "$cur" png jpg jpeg
        return
        ;;
    --list)
        _brevanto_cli_files "$cur" csv tsv txt xlsx xlsm ods
        return
        ;;
    --design)
        _brevanto_cli_files "$cur" json
        return
        ;;
    --zip)
        _brevanto_cli_files "$cur" zip
        return
        ;;
    --ca-file)
        _brevanto_cli_files "$cur" pem crt
        return
        ;;
    --body-file | --password-file | --passphrase-file)
        _brevanto_cli_files "$cur"
        return
        ;;
    --key | --public | --signing-key)
        # A public key (.pem), or the encrypted key, any name.
        _brevanto_cli_files "$cur"
        return
        ;;
    --out)
        if [[ $command == key ]]; then
            _brevanto_cli_files "$cur"
        else
            _brevanto_cli_folders "$cur"
        fi
        return
        ;;
    --certificates)
        _brevanto_cli_folders "$cur"
        return
        ;;
    --batch | --choices)
        # The batch's folder, or its Lote.json.
        _brevanto_cli_files "$cur" json
        return
        ;;
    --name-column)
        mapfile -t COMPREPLY < <(compgen -W "auto" -- "$cur")
        return
        ;;
    --email-column)
        mapfile -t COMPREPLY < <(compgen -W "auto none" -- "$cur")
        return
        ;;
    --security)
        mapfile -t COMPREPLY < <(compgen -W "starttls tls none" -- "$cur")
        return
        ;;
    --attach)
        mapfile -t COMPREPLY < <(compgen -W "jpg pdf" -- "$cur")
        return
        ;;
    --quality | --lines | --shard | --jobs | --smtp-host | --smtp-port | --user | --from | \
        --from-name | --subject | --rate | --per-day | --sheet | --header-row | --table-end | --omit | \
        --omit-rows | --payload | --institution | --verify-url)
        # A value of the user's own.
        return
        ;;
    esac

    local options
    if [[ $command == verify ]]; then
        # The certificates themselves, and the options.
        if [[ $cur != -* ]]; then
            _brevanto_cli_files "$cur" jpg jpeg png pdf
            return
        fi
        options="--payload --key --json --help"
    elif [[ $command == key ]]; then
        options="--out --key --public --passphrase-file --help"
    elif [[ $command == generate ]]; then
        options="--template --list --sheet --out --design --name-column --email-column
                 --header-row --no-header --table-end --omit --omit-rows --include-repeats
                 --fix-capitals --strip-parentheses
                 --choices --quality --lines --shard --pdf --zip --jobs --json --quiet
                 --signing-key --institution --verify-url --passphrase-file --help"
    else
        options="--batch --list --certificates --email-column --name-column --smtp-host
                 --smtp-port --security --user --from --from-name --subject --body-file
                 --attach --ca-file --rate --per-day --password-file --repair-journal --dry-run --json
                 --sheet --header-row --no-header --omit --omit-rows --include-repeats
                 --table-end --fix-capitals --strip-parentheses --choices --help"
    fi
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
}

complete -F _brevanto_cli brevanto-cli
