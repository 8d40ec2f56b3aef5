#!/bin/sh
# The Linux executable must run on any distribution of the player's (SteamOS,
# Arch, Fedora, Debian): the shared libraries it asks for at load time are the C
# library's own and nothing else; libstdc++, libgcc and zlib are inside it. The
# newest C library symbol it asks for sets the oldest system it runs on: 2.36
# (Debian 12, SteamOS 3.5, Fedora 37, Ubuntu 23.04 and later); a newer one fails
# here, so that the floor never rises unnoticed.
set -eu
exe=$1
needed=$(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
echo "needed: $(echo $needed)"
glibc=$(objdump -T "$exe" | grep -o 'GLIBC_[0-9.]*' | sort -t. -k2,2n -k3,3n -u | tail -n 1)
echo "newest C library symbol version: ${glibc:-none}"
floor=2.36
status=0
if [ -n "$glibc" ] && [ "$(printf '%s\n%s\n' "${glibc#GLIBC_}" "$floor" | sort -t. -k1,1n -k2,2n | tail -n 1)" != "$floor" ]; then
    echo "asks for a C library newer than $floor: $glibc"
    status=1
fi
for lib in $needed; do
    case $lib in
        libc.so.6|libm.so.6|libpthread.so.0|libdl.so.2|librt.so.1|ld-linux-x86-64.so.2) ;;
        *) echo "needs a library beyond the C library: $lib"; status=1 ;;
    esac
done
exit $status
