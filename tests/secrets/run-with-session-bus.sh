#!/bin/sh
# Runs a test on a private D-Bus session bus of its own (no display needed, also as root).
exec dbus-run-session --config-file="$(dirname "$0")/session-bus.conf" -- "$@"
