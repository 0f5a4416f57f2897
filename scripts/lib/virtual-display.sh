# Sourced by the scripts whose tests open windows: when no display is set, starts virtual ones
# (Xvfb) with a window manager each (twm; editor and window tests need one), exports DISPLAY as
# the first and stops them all when the calling script exits.
#
# SORBEL_DISPLAYS=N starts a pool of N displays and writes a CTest resource file naming them
# (SORBEL_DISPLAY_SPEC): with `ctest --resource-spec-file "$SORBEL_DISPLAY_SPEC"` every test
# runs on a display no other running test uses, so no other test's window or pointer reaches it.
#
# SORBEL_SCREEN=WxHxD sets the displays' screen (default 1920x1080x24; the editor never grows past
# its screen, so a larger zoom needs a larger one).
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    sorbel_display_pids=()
    sorbel_display_ids=()
    sorbel_display_next=$(( 90 + RANDOM % 100 ))
    while [ "${#sorbel_display_ids[@]}" -lt "${SORBEL_DISPLAYS:-1}" ] && [ "$sorbel_display_next" -lt 600 ]; do
        n=$sorbel_display_next
        sorbel_display_next=$(( n + 1 ))
        [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 "${SORBEL_SCREEN:-1920x1080x24}" -nolisten tcp >/dev/null 2>&1 &
        pid=$!
        up=0
        for _ in $(seq 50); do
            # Ours only if the display's lock names our server: one started by another run a
            # moment before (its lock file not yet there when we looked) answers too.
            kill -0 "$pid" 2>/dev/null || break
            DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && [ "$(tr -d ' ' < "/tmp/.X$n-lock" 2>/dev/null)" = "$pid" ] && { up=1; break; }
            sleep 0.1
        done
        if [ "$up" = 1 ]; then
            sorbel_display_pids+=("$pid")
            sorbel_display_ids+=("$n")
            if command -v twm >/dev/null; then
                (DISPLAY=":$n" twm >/dev/null 2>&1 &)
                # A window made before the window manager is up dies with BadAtom (JUCE looks up
                # WM_PROTOCOLS and friends only if they exist): wait until twm has made them.
                for _ in $(seq 50); do
                    DISPLAY=":$n" xlsatoms -name WM_PROTOCOLS 2>/dev/null | grep -q WM_PROTOCOLS && break
                    sleep 0.1
                done
            fi
        else
            kill "$pid" 2>/dev/null || true
        fi
    done
    sorbel_display_spec_file=""
    trap 'kill "${sorbel_display_pids[@]}" 2>/dev/null || true; rm -f "$sorbel_display_spec_file"' EXIT
    if [ "${#sorbel_display_ids[@]}" -gt 0 ]; then
        export DISPLAY=":${sorbel_display_ids[0]}"
        if [ "${SORBEL_DISPLAYS:-1}" -gt 1 ]; then
            sorbel_display_spec_file="$(mktemp /tmp/sorbel-displays-XXXXXX.json)"
            SORBEL_DISPLAY_SPEC="$sorbel_display_spec_file"
            {
                printf '{ "version": { "major": 1, "minor": 0 },\n  "local": [ { "displays": [\n'
                sep=""
                for n in "${sorbel_display_ids[@]}"; do
                    printf '%s    { "id": "d%s", "slots": 1 }' "$sep" "$n"
                    sep=$',\n'
                done
                printf '\n  ] } ] }\n'
            } > "$SORBEL_DISPLAY_SPEC"
            export SORBEL_DISPLAY_SPEC
        fi
    fi
fi
