# Test services, started headless for the test run. Source this file, then call
#   zembly_services_start   system D-Bus + avahi-daemon, Xvfb + tray host, session D-Bus + gnome-keyring
#   zembly_services_stop    ends what zembly_services_start started
# Exports DISPLAY, HOME, XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS for the tests.

# Waits up to five seconds for a command to succeed.
zembly_wait_for() {
    local tries=0
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -ge 50 ] && return 1
        sleep 0.1
    done
}

zembly_services_start() {
    # A folder of this run's own, so that runs side by side never share a bus or a keyring.
    ZEMBLY_SERVICES_DIR=$(mktemp -d /tmp/zembly-services.XXXXXX)
    local dir=$ZEMBLY_SERVICES_DIR

    # System D-Bus and avahi-daemon (the LAN advertiser's announcements).
    mkdir -p /run/dbus
    if ! dbus-send --system --print-reply --dest=org.freedesktop.DBus / \
            org.freedesktop.DBus.GetId >/dev/null 2>&1; then
        rm -f /run/dbus/pid
        dbus-daemon --system --fork --print-pid >"$dir/system-dbus.pid"
    fi
    if ! avahi-daemon -c 2>/dev/null; then
        avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title >"$dir/avahi.log" 2>&1 &
        echo $! >"$dir/avahi.pid"
        zembly_wait_for avahi-daemon -c || echo "services: avahi-daemon did not start" >&2
    fi

    # X server with a tray host, for the application's window and tray icon.
    export XDG_RUNTIME_DIR="$dir/xdg"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    local display=99
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
        display=$((display + 1))
    done
    export DISPLAY=":$display"
    Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    zembly_wait_for xdpyinfo || echo "services: Xvfb did not start" >&2
    trayer --edge top --align right --widthtype request --height 24 >"$dir/trayer.log" 2>&1 &
    echo $! >"$dir/trayer.pid"

    # Session D-Bus with an unlocked gnome-keyring (the Secret Service), in a throw-away HOME.
    export HOME="$dir/home"
    mkdir -p "$HOME"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
    dbus-daemon --session --fork --address="$DBUS_SESSION_BUS_ADDRESS" --print-pid \
        >"$dir/session-dbus.pid"
    echo -n "zembly-test" | gnome-keyring-daemon --unlock --components=secrets >"$dir/keyring.env"
    gnome-keyring-daemon --start --components=secrets >>"$dir/keyring.env"
}

zembly_services_stop() {
    local dir=$ZEMBLY_SERVICES_DIR name
    for name in trayer xvfb avahi session-dbus system-dbus; do
        [ -s "$dir/$name.pid" ] && kill "$(cat "$dir/$name.pid")" 2>/dev/null
    done
    [ -s "$dir/system-dbus.pid" ] && rm -f /run/dbus/pid
    rm -rf "$dir"
    return 0
}
