# bash completion for the GLIFFEN programs: gliffen, gliffen-dump,
# gliffen-check, gliffen-import, gliffen-chart and gliffen-install. The same file is installed
# under each program's name, so bash-completion loads it for any of them.
# Options are completed after "-"; file names by the kind of file that the
# program reads at that place (every file when none of that kind is there).

# _gliffen_add_files PATTERN: files matching the extended glob PATTERN
# (every file when PATTERN is empty or nothing matches) and directories.
_gliffen_add_files()
{
    local pattern=$1 cur=${COMP_WORDS[COMP_CWORD]} restore IFS=$'\n'
    local -a files=()
    restore=$(shopt -p extglob)
    shopt -s extglob
    if [[ -n $pattern ]]; then
        files=($(compgen -f -X "!$pattern" -- "$cur"))
    fi
    if [[ ${#files[@]} -eq 0 ]]; then
        files=($(compgen -f -- "$cur"))
    else
        files+=($(compgen -d -- "$cur"))
    fi
    eval "$restore"
    COMPREPLY+=("${files[@]}")
    compopt -o filenames 2>/dev/null
}

# _gliffen_position TAKES_VALUE: how many file names stand before the word
# being completed; TAKES_VALUE is the extended glob of the options whose
# value is the next word. Prints -1 when that word is such a value.
_gliffen_position()
{
    local takes_value=$1 i word count=0 after_dashes=0 restore result
    restore=$(shopt -p extglob)
    shopt -s extglob
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((after_dashes)); then
            ((count++))
        elif [[ $word == -- ]]; then
            after_dashes=1
        elif [[ -n $takes_value && $word == @($takes_value) ]]; then
            ((i++))
        elif [[ $word != -?* ]]; then
            ((count++))
        fi
    done
    result=$count
    word=${COMP_WORDS[COMP_CWORD - 1]}
    if ((!after_dashes && COMP_CWORD > 1)) && [[ -n $takes_value && $word == @($takes_value) ]]; then
        result=-1
    fi
    eval "$restore"
    echo "$result"
}

# _gliffen_option_value OPTION: the value given to OPTION before the word
# being completed (the last one), or nothing.
_gliffen_option_value()
{
    local i value=
    for ((i = 1; i < COMP_CWORD - 1; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && break
        [[ ${COMP_WORDS[i]} == "$1" ]] && value=${COMP_WORDS[i + 1]}
    done
    echo "$value"
}

# _gliffen_has_option OPTION...: true when one of them stands before the
# word being completed.
_gliffen_has_option()
{
    local i option
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && return 1
        for option; do
            [[ ${COMP_WORDS[i]} == "$option" ]] && return 0
        done
    done
    return 1
}

# True when the word being completed is an option to complete.
_gliffen_completing_option()
{
    local i
    [[ ${COMP_WORDS[COMP_CWORD]} == -* ]] || return 1
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && return 1
    done
    return 0
}

# The extensions of the table of readers (fontsource/fontreaders.cpp);
# test_format_lists holds each program's first file name to it.
_gliffen_psf='*.@(psf|psfu|psf.gz|psfu.gz|PSF|PSF.GZ)'
_gliffen_description='*.@(txt|TXT)'
_gliffen_bitmap_font='*.@(bdf|bdf.gz|pcf|pcf.gz|otb|ttf|otf|ttc|t1|pfb|pfa|hex|hex.gz|BDF|PCF|OTB|TTF|OTF|TTC|PFB|PFA|HEX)'

_gliffen()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    if _gliffen_completing_option; then
        COMPREPLY=($(compgen -W '--psf1 --psf2 --help --' -- "$cur"))
        return
    fi
    case $(_gliffen_position '') in
        0) _gliffen_add_files "$_gliffen_description" ;;
        1) _gliffen_add_files "$_gliffen_psf" ;;
    esac
}

# The formats, the C styles and the extensions of their output are the rows
# of the table of writers (fontwrite/fontwriters.cpp); test_dump_formats
# holds this function to it.
_gliffen_dump()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    case $prev in
        --format) COMPREPLY=($(compgen -W 'description bdf hex c pf2' -- "$cur")); return ;;
        --c-style) COMPREPLY=($(compgen -W 'plain linux' -- "$cur")); return ;;
        --name) return ;;
    esac
    if _gliffen_completing_option; then
        COMPREPLY=($(compgen -W '--format --c-style --name --help --version --' -- "$cur"))
        return
    fi
    # The description is made of PSF files alone; the other formats read
    # any bitmap font, and their output is named for the format.
    local format
    format=$(_gliffen_option_value --format)
    case $(_gliffen_position '--format|--c-style|--name') in
        0) if [[ -z $format || $format == description ]]; then
               _gliffen_add_files "$_gliffen_psf"
           else
               _gliffen_add_files "@($_gliffen_psf|$_gliffen_description|$_gliffen_bitmap_font)"
           fi ;;
        1) case $format in
               bdf) _gliffen_add_files '*.bdf' ;;
               hex) _gliffen_add_files '*.hex' ;;
               c) _gliffen_add_files '*.c' ;;
               pf2) _gliffen_add_files '*.pf2' ;;
               *) _gliffen_add_files "$_gliffen_description" ;;
           esac ;;
    esac
}

_gliffen_check()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $prev in
        --target) COMPREPLY=($(compgen -W 'linux vga fb none' -- "$cur")); return ;;
    esac
    if _gliffen_completing_option; then
        COMPREPLY=($(compgen -W '--target --psf1 --psf2 --help --version --' -- "$cur"))
        return
    fi
    case $(_gliffen_position '--target') in
        0) _gliffen_add_files "@($_gliffen_description|$_gliffen_psf)" ;;
    esac
}

_gliffen_import()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local values='--set|--equivalents|--glyphs|--size|--width|--height|--cell|--hinting|--threshold'
    COMPREPLY=()
    case $prev in
        --set) _gliffen_add_files '*.@(set|256|512)'; return ;;
        --equivalents) _gliffen_add_files '*.equivalents'; return ;;
        --glyphs) COMPREPLY=($(compgen -W '256 512' -- "$cur")); return ;;
        --hinting) COMPREPLY=($(compgen -W 'full light none' -- "$cur")); return ;;
        --size | --width | --height | --cell | --threshold) return ;;
    esac
    if _gliffen_completing_option; then
        COMPREPLY=($(compgen -W '--set --equivalents --glyphs --size --width --height --cell --hinting
                                 --threshold --bold --draw-boxes --no-draw-boxes --psf --psf1 --help --version --' -- "$cur"))
        return
    fi
    case $(_gliffen_position "$values") in
        0) _gliffen_add_files "$_gliffen_bitmap_font" ;;
        1) if _gliffen_has_option --psf --psf1; then
               _gliffen_add_files "$_gliffen_psf"
           else
               _gliffen_add_files "$_gliffen_description"
           fi ;;
    esac
}

_gliffen_chart()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local values='--columns|--scale|--glyphs|--text|--text-file|--size'
    COMPREPLY=()
    case $prev in
        --columns) COMPREPLY=($(compgen -W '16 32' -- "$cur")); return ;;
        --scale | --glyphs | --text | --size) return ;;
        --text-file) _gliffen_add_files ''; return ;;
    esac
    if _gliffen_completing_option; then
        COMPREPLY=($(compgen -W '--columns --scale --glyphs --text --text-file --terminal --size --help --version --' -- "$cur"))
        return
    fi
    case $(_gliffen_position "$values") in
        0) _gliffen_add_files "@($_gliffen_psf|$_gliffen_description|$_gliffen_bitmap_font)" ;;
        1) _gliffen_add_files '*.png' ;;
    esac
}

_gliffen_install()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $prev in
        --root) COMPREPLY=($(compgen -d -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
        --name) return ;;
    esac
    if _gliffen_completing_option; then
        COMPREPLY=($(compgen -W '--root --name --grub --undo --dry-run --help --version --' -- "$cur"))
        return
    fi
    if ! _gliffen_has_option --undo && [[ $(_gliffen_position '--root|--name') == 0 ]]; then
        _gliffen_add_files "@($_gliffen_psf|$_gliffen_description|$_gliffen_bitmap_font)"
    fi
}

complete -F _gliffen gliffen
complete -F _gliffen_dump gliffen-dump
complete -F _gliffen_check gliffen-check
complete -F _gliffen_import gliffen-import
complete -F _gliffen_chart gliffen-chart
complete -F _gliffen_install gliffen-install
