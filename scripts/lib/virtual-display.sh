# Sourced by the scripts whose tests open windows: when no display is set, starts a virtual one
# (Xvfb) with a window manager (twm; editor and window tests need one), exports DISPLAY and
# stops the display when the calling script exits.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    display=":$(( 90 + RANDOM % 100 ))"
    Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
    export DISPLAY="$display"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    command -v twm >/dev/null && (twm >/dev/null 2>&1 &)
fi
