#!/bin/sh
# Usage: expect-failure.sh TEXT COMMAND [ARGUMENT...]
# Passes when COMMAND exits with a non-zero status and its standard error contains TEXT.
expected=$1
shift
errors=$("$@" 2>&1 >/dev/null)
status=$?
printf '%s\n' "$errors"
if [ "$status" -eq 0 ]; then
    echo "expected a failure, got status 0" >&2
    exit 1
fi
case $errors in
    *"$expected"*) exit 0 ;;
esac
echo "expected \"$expected\" on standard error" >&2
exit 1
