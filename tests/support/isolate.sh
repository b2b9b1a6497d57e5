# Sourced at the top of a test script. The program allows one instance per machine
# through a lock file in /var/tmp; where the system allows it the script re-runs itself
# in a mount namespace with a private /var/tmp, so that test runs (and a copy of the
# program the developer has open) never meet.
if [ -z "${KVU_PRIVATE_VARTMP:-}" ] && [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
    export KVU_PRIVATE_VARTMP=1
    exec unshare --mount --propagation private \
        bash -c 'mount -t tmpfs tmpfs /var/tmp 2>/dev/null; exec bash "$0" "$@"' "$0" "$@"
fi

