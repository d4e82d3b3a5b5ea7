# bash completion for vqd-display-fw-updater

_vqd_display_fw_updater()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}

    case $prev in
    --trace | --log)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    --speed)
        COMPREPLY=($(compgen -W 'super high full' -- "$cur"))
        return
        ;;
    --fault)
        # The faults that take a value end in '=', so no space follows them.
        compopt -o nospace 2>/dev/null
        COMPREPLY=($(compgen -W 'serial= serial-parity= serial-latency= serial-pause=
            fx3-transfer= fx3-stuck= fx3-short= descriptor descriptor-bytes= no-usb-handle
            camera-version no-monitor second-display other-ftdi unplug= silent= nack=
            handshake-fail= erase-stuck= page-stuck= page-not-ready= bad-checksum=
            status-stuck no-erase input4-high input5-never input5-delay= no-echo stale=
            pre-echo=' -- "$cur"))
        return
        ;;
    --fx3-usb-id | --display-version | --fx3-version | --unplug-at)
        # A value of the user's own.
        return
        ;;
    esac

    COMPREPLY=($(compgen -W '--yes -y --no -n --check --force --log --simulate --fast-link --trace --fx3-usb-id
        --version -V --help -h --display-version --fx3-version --speed --slow-flash
        --instant-flash --fault --unplug-at' -- "$cur"))
}
complete -F _vqd_display_fw_updater vqd-display-fw-updater
