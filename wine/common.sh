# Sourced by the scripts beside it: Wine's settings for the tests, and the private prefix.

# Quiet, no Mono or Gecko installers (nothing here needs .NET or a browser), 64-bit only.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

wine_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# The Windows path of a Linux path: Wine's prefix maps drive Z: to /.
windows_path() {
    local path
    path="$(realpath -m "$1")"
    echo "Z:${path//\//\\}"
}

# Makes $WINEPREFIX a Wine prefix once (about 15 s and 700 MB); tests running side by side
# wait for the one that creates it.
ensure_prefix() {
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.kelvane-ready" ]; then
            rm -rf "$WINEPREFIX"
            "$wine_dir/isolated" wineboot --init >/dev/null 2>&1
            "$wine_dir/isolated" wineserver -w
            touch "$WINEPREFIX/.kelvane-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
}
