#!/bin/sh
# Every library of src/ includes only headers of its own folders and of the
# libraries it links itself: a header of a room above it is refused, and so is
# one of a room it reaches only through another library, so that each library's
# link list says all that it uses. The build writes the table: one line per library, its name, its sources
# and the libraries it links (tab between the three, | between items). A folder
# belongs to the library that compiles a source in it; an include of a folder that
# no library of this build owns (the Windows rooms in the Linux build) is left to
# the compiler.
#
# Second, the system's headers: windows.h and the other Win32 and COM headers,
# and the POSIX ones, stand only in src/platform, where the differences between
# the systems live; apart from them only the window (src/window, GDI and COM by
# nature), the drawing room (src/gdip, GDI+) and the entry (src/main/Main.cpp,
# whose wWinMain is the system's own signature) include them.
#
# Third, with a BUILD-DIR of a build for another system than Windows: no object
# of that build depends on a header of src/platform/win32, as the compiler
# recorded it (ninja's deps log), so the Windows rooms stay out of the Linux build
# whatever the preprocessor's conditions.
# Usage: check-layers.sh SOURCE-DIR LAYERS-TABLE [BUILD-DIR]
set -eu
root=$1
table=$2
build=${3:-}
if [ -n "$build" ]; then
    win32_faults=$(ninja -C "$build" -t deps | awk '/^[^ ]/ { object = $1 } /\/src\/platform\/win32\// { print object " includes " $1 }')
    if [ -n "$win32_faults" ]; then
        printf '%s\n' "$win32_faults"
        echo "a Windows header in a build for another system"
        exit 1
    fi
fi
system_faults=$(cd "$root" && find src -type f \( -name '*.h' -o -name '*.cpp' \) \
        ! -path 'src/platform/*' ! -path 'src/window/*' ! -path 'src/gdip/*' ! -path src/main/Main.cpp |
    sort | xargs grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(windows|win[a-z0-9]*|[a-z]*api[a-z]*|objbase|ole[a-z0-9]*|commdlg|shobjidl|shlobj|shellapi|unistd|fcntl|dirent|pwd|grp|pthread|signal|dlfcn|poll|termios|spawn|sys/[a-z_]+|linux/[a-z_]+)\.h>' || true)
if [ -n "$system_faults" ]; then
    printf '%s\n' "$system_faults"
    echo "system header(s) outside src/platform"
    exit 1
fi
find "$root/src" -type f \( -name '*.h' -o -name '*.cpp' \) | sort |
awk -F'\t' -v root="$root" -v table="$table" '
function relative(path) {
    if (index(path, root "/src/") == 1)
        return substr(path, length(root) + 6)
    if (index(path, "src/") == 1)
        return substr(path, 5)
    return ""
}
function folder(path) {
    if (path !~ /\//)
        return ""
    sub(/\/[^\/]*$/, "", path)
    return path
}
# The library that owns the folder of path, or its nearest owned parent.
function ownerOf(path,    dir) {
    for (dir = folder(path); dir != ""; dir = folder(dir)) {
        if (dir in owner)
            return owner[dir]
    }
    return ""
}
BEGIN {
    while ((getline line < table) > 0) {
        split(line, field, "\t")
        name = field[1]
        n = split(field[2], sources, "|")
        for (i = 1; i <= n; ++i) {
            path = relative(sources[i])
            if (path != "")
                owner[folder(path)] = name
        }
        n = split(field[3], links, "|")
        for (i = 1; i <= n; ++i) {
            if (links[i] ~ /^rus_/)
                linked[name, links[i]] = 1
        }
        libraries[name] = 1
    }
    faults = 0
}
{
    file = $0
    path = relative(file)
    mine = ownerOf(path)
    if (mine == "")
        next
    while ((getline line < file) > 0) {
        if (line !~ /^[ \t]*#[ \t]*include[ \t]*"/)
            continue
        header = line
        sub(/^[^"]*"/, "", header)
        sub(/".*$/, "", header)
        theirs = ownerOf(header)
        if (theirs == "" || theirs == mine || ((mine, theirs) in linked))
            continue
        printf "src/%s includes \"%s\" of %s, which %s does not link\n", path, header, theirs, mine
        ++faults
    }
    close(file)
}
END {
    if (faults) {
        printf "%d include(s) against the layering\n", faults
        exit 1
    }
    print "every include runs downward"
}'
