#!/bin/sh
# The Linux executable must run on any distribution of the player's (SteamOS,
# Arch, Fedora, Debian, Ubuntu), old or new: it is one static program that asks
# the system for no shared library at all, the C library included, so no C
# library version sets a floor. And it calls no name service: in a static
# program getpwnam, getpwuid, getaddrinfo and dlopen need the build machine's own
# C library at run time. The link fails on the linker's warning for each such
# call; this looks again at what was linked, for the name service's entry
# points (dlopen itself is in every static program, for the C library's own use,
# so only the link's warning tells a call of ours).
set -eu
exe=$1
status=0
interpreter=$(readelf -l "$exe" | sed -n 's/.*\[Requesting program interpreter: \(.*\)\]/\1/p')
needed=$(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
echo "interpreter: ${interpreter:-none}; needed: $(echo ${needed:-none})"
if [ -n "$interpreter" ] || [ -n "$needed" ]; then
    echo "not a static program: it needs the system's dynamic loader or libraries"
    status=1
fi
# Position-independent, so that it loads at a random address like any program
# of the distribution.
if ! readelf -h "$exe" | grep -q 'Type:[[:space:]]*DYN'; then
    echo "not position-independent: it would load at a fixed address"
    status=1
fi
# The name service's own entry points; a static program that reaches none of
# them has no __nss_ lookup linked in at all.
nss=$(nm "$exe" | awk '$2 ~ /^[TtWw]$/ { print $3 }' |
    grep -E '^(__nss_lookup|__nss_database_get|getpw(nam|uid|ent)(_r)?|getgr(nam|gid|ent)(_r)?|getaddrinfo|gethostbyname[0-9]*(_r)?|getservbyname(_r)?)$' |
    sort -u || true)
if [ -n "$nss" ]; then
    echo "calls the name service or loads libraries at run time: $(echo $nss)"
    status=1
fi
[ $status -ne 0 ] || echo "static, position-independent, no name service"
exit $status
