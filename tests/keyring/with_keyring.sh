#!/bin/sh
# Inside a private session bus: a fresh home, a keyring daemon unlocked with a throw-away
# password given on standard input, then the command.
set -e
HOME=$(mktemp -d)
XDG_DATA_HOME="$HOME/data"
export HOME XDG_DATA_HOME
trap 'rm -rf "$HOME"' EXIT
printf '%s' keyring-test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null
"$@"
