# Sourced by the end-to-end tests beside it, after common.sh, once $log (a fresh folder) and
# $simulator (the panel simulator built for Linux) are set: COM1 mapped to a simulator, the
# processes that a test starts and ends, and waiting for outcomes.

test_name="$(basename "$0")"

fail() {
    echo "$test_name: $*" >&2
    local traffic
    for traffic in "$log"/simulator*.log; do
        [ -e "$traffic" ] || continue
        echo "--- simulator traffic ($traffic):" >&2
        cat "$traffic" >&2 || true
    done
    exit 1
}

# Polls COMMAND until it succeeds or SECONDS pass.
wait_for() {
    local seconds="$1"
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

# What the test started (add to pids) ends with it, Wine's server too.
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    "$wine_dir/isolated" wineserver -k 2>/dev/null || true
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

# Starts a panel simulator that logs to FILE, with any options given, and points COM1's link
# at its pseudo-terminal ($pty): COM1 leads through a link of the log folder, so that another
# simulator can take it.
com1_link="$log/com1"
start_simulator() { # FILE [SIMULATOR_OPTION...]
    local traffic="$1"
    shift
    # It prints its port once it is ready.
    exec {simulator_out}< <(exec "$simulator" --verbose "$@" 2>"$traffic")
    simulator_pid=$!
    pids+=("$simulator_pid")
    read -r -t 10 pty <&"$simulator_out" || fail "the panel simulator did not start"
    [[ "$pty" == /dev/pts/* ]] || fail "the simulator's port is $pty, not a pseudo-terminal"
    ln -s "$pty" "$com1_link.new"
    mv -T "$com1_link.new" "$com1_link"
}

# Maps COM1 to the link; Wine's server reads the mapping when it starts. Then starts the
# server that the test's programs use, logging to a file of its own: it opens COM1 as a
# session leader, so the pseudo-terminal becomes its controlling terminal, and when a simulator
# quits it is hung up and dumps its objects (megabytes) on its standard error, which would
# otherwise be that of the program that started it.
map_com1() {
    ensure_prefix
    "$wine_dir/isolated" wineserver -k 2>/dev/null || true
    "$wine_dir/isolated" wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$com1_link" /f \
        >/dev/null 2>&1
    "$wine_dir/isolated" wineserver -w
    "$wine_dir/isolated" wineserver -p 2>"$log/wineserver.log"
}

# Nothing but COM1 may lead to a device, and COM1 only to the simulator: true once Wine has
# mapped it so.
com1_is_simulator_only() {
    [ -L "$WINEPREFIX/dosdevices/com1" ] || return 1
    local link
    for link in "$WINEPREFIX"/dosdevices/com*; do
        [ -e "$link" ] || [ -L "$link" ] || continue
        [ "$(basename "$link")" = com1 ] && [ "$(realpath "$link")" = "$pty" ] || return 1
    done
}
check_com1() {
    com1_is_simulator_only ||
        fail "Wine maps COM1 to nothing or a COM port to something else than $pty: $(ls -l "$WINEPREFIX"/dosdevices/)"
}

# True when the simulator that logs to FILE has read exactly these bytes, in this order; it logs
# each read as "received BYTES", and reads carry no frame boundaries.
received() { # FILE BYTES
    sed -n 's/^received //p' "$1" | tr -d '\n' | grep -Fx -- "$2" >/dev/null
}
