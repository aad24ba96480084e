#!/bin/sh
# TheQuillfen @VERSION@: the album "Amberlight" by The Quillfen in a player of its
# own, in one file. Run it: the first start unpacks the player into your cache
# directory, every start plays. Nothing needs to be installed.
version='@VERSION@'
id='@CONTENT_ID@'
glibc_needed='@GLIBC_NEEDED@'
glibcxx_needed='@GLIBCXX_NEEDED@'
cxxabi_needed='@CXXABI_NEEDED@'
gcc_needed='@GCC_NEEDED@'
# Where each gzip'ed part of the payload starts after the header, and its
# length; for the pieces of the executable also where they go, in MiB.
parts='@PARTS@'
executable_pieces='@EXECUTABLE_PIECES@'
header_bytes=@HEADER_BYTES@
self=$0
# The working directory is never changed: the scratch file goes where the
# listener started the player.

say() { printf 'TheQuillfen: %s\n' "$*" >&2; }

# Whether dotted version $1 is older than $2.
older() {
    a=$1 b=$2
    while [ -n "$a$b" ]; do
        x=${a%%.*} y=${b%%.*}
        [ "${x:-0}" -lt "${y:-0}" ] && return 0
        [ "${x:-0}" -gt "${y:-0}" ] && return 1
        case $a in *.*) a=${a#*.} ;; *) a= ;; esac
        case $b in *.*) b=${b#*.} ;; *) b= ;; esac
    done
    return 1
}

# A loader error names one missing symbol version; this names the one thing to know.
host_glibc=$(getconf GNU_LIBC_VERSION 2>/dev/null) || host_glibc=
case $host_glibc in
glibc\ *) host_glibc=${host_glibc#glibc } ;;
*) host_glibc=$(ldd --version 2>/dev/null | sed -n '1s/.* \([0-9][0-9]*\.[0-9][0-9]*\)$/\1/p') ;;
esac
if [ -z "$host_glibc" ]; then
    if [ ! -e /lib64/ld-linux-x86-64.so.2 ]; then
        say "needs the GNU C library (glibc) $glibc_needed or newer for x86-64; this system has none."
        exit 1
    fi
elif older "$host_glibc" "$glibc_needed"; then
    say "needs the GNU C library (glibc) $glibc_needed or newer; this system has glibc $host_glibc."
    exit 1
fi

cache_home=${XDG_CACHE_HOME:-}
case $cache_home in /*) ;; *) cache_home=${HOME:-/nonexistent}/.cache ;; esac
base=$cache_home/thequillfen
copy=$base/$version-$id

# Later starts: straight into the player, in this same process.
[ -f "$copy/quillfen-bundle" ] && exec "$copy/TheQuillfen" "$@"

# The path of the host's library $1, if it has one.
host_library() {
    for ldconfig in ldconfig /sbin/ldconfig /usr/sbin/ldconfig; do
        found=$("$ldconfig" -p 2>/dev/null) || continue
        printf '%s\n' "$found" | sed -n "s|^[[:space:]]*$1 (libc6,x86-64[^)]*) => ||p" | sed -n 1p
        return 0
    done
    for dir in /lib64 /usr/lib64 /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu /usr/lib; do
        [ -f "$dir/$1" ] && { echo "$dir/$1"; return 0; }
    done
}

# The C++ run time and the GL dispatch libraries are carried for hosts without
# them (or with older ones): the host's own are used where they serve, since the
# host's graphics drivers are built against them.
choose_fallbacks() {
    for path in "$1"/lib/fallback/*; do
        [ -f "$path" ] || continue
        name=${path##*/}
        host=$(host_library "$name")
        use_ours=no
        if [ -z "$host" ] || [ ! -r "$host" ]; then
            use_ours=yes
        else
            case $name in
            libstdc++.so.*) for needed in "$glibcxx_needed" "$cxxabi_needed"; do
                    [ -z "$needed" ] || grep -q "$needed" "$host" || use_ours=yes
                done ;;
            libgcc_s.so.*) [ -z "$gcc_needed" ] || grep -q "$gcc_needed" "$host" || use_ours=yes ;;
            esac
        fi
        [ $use_ours = yes ] && mv "$path" "$1/lib/$name"
    done
    return 0
}

unpacking= pipelines= private=
# A signal during the unpack ends it and removes what was written.
abandon_unpack() {
    [ -n "$pipelines" ] && kill $pipelines 2>/dev/null
    wait
    [ -n "$unpacking" ] && rm -rf "$unpacking"
    [ -n "$private" ] && rm -rf "$private"
    exit "$1"
}

# Unpacks the player into a new directory under $1 and names it in $unpacked.
# Until the caller puts the copy in place, a signal still removes it.
unpack_under() {
    unpacked=
    mkdir -p "$1" 2>/dev/null || return 1
    unpacking=$(mktemp -d "$1/.unpack-$$-XXXXXX" 2>/dev/null) || return 1
    trap 'abandon_unpack 129' HUP
    trap 'abandon_unpack 130' INT
    trap 'abandon_unpack 143' TERM
    # A cache mounted noexec would take the whole copy and then refuse to run it.
    if printf '#!/bin/sh\nexit 0\n' >"$unpacking/.probe" 2>/dev/null && chmod 700 "$unpacking/.probe" &&
        "$unpacking/.probe" 2>/dev/null; then
        rm -f "$unpacking/.probe"
        # Side by side, and in the background, so that a signal is handled at
        # once, not after the unpack.
        n=0
        for part in $parts; do
            n=$((n + 1))
            tail -c "+$((header_bytes + ${part%:*} + 1))" "$self" | head -c "${part#*:}" |
                { gzip -dc 2>/dev/null; echo $? >"$unpacking/.gzip$n"; } |
                tar -xf - -C "$unpacking" 2>/dev/null &
            pipelines="$pipelines $!"
        done
        for piece in $executable_pieces; do
            n=$((n + 1))
            offset=${piece%%:*} rest=${piece#*:}
            tail -c "+$((header_bytes + offset + 1))" "$self" | head -c "${rest%:*}" |
                { gzip -dc 2>/dev/null; echo $? >"$unpacking/.gzip$n"; } |
                dd of="$unpacking/TheQuillfen" bs=1048576 seek="${rest#*:}" conv=notrunc 2>/dev/null &
            pipelines="$pipelines $!"
        done
        status=0
        for pid in $pipelines; do
            wait "$pid" || status=1
        done
        pipelines=
        # gzip's own error (not a pipe that tar closed on a full disk).
        if cat "$unpacking"/.gzip* 2>/dev/null | grep -qx 1; then
            rm -rf "$unpacking"
            [ -n "$private" ] && rm -rf "$private"
            say "$self is damaged: its archive does not unpack. Download it again."
            exit 1
        fi
        rm -f "$unpacking"/.gzip*
        chmod 755 "$unpacking/TheQuillfen" 2>/dev/null || status=1
        # Last: beside the executable it marks a whole copy, run from a bundle.
        [ $status -eq 0 ] && choose_fallbacks "$unpacking" &&
            printf 'version=%s\nid=%s\n' "$version" "$id" >"$unpacking/quillfen-bundle" || status=1
        if [ $status -eq 0 ]; then
            unpacked=$unpacking
            return 0
        fi
    fi
    rm -rf "$unpacking"
    trap - HUP INT TERM
    unpacking=
    return 1
}

# Copies of other versions, and unpacks that a killed start left behind.
prune() {
    for old in "$base"/* "$base"/.unpack-*; do
        [ -d "$old" ] && [ "$old" != "$copy" ] || continue
        case ${old##*/} in
        .unpack-*)
            pid=${old##*/.unpack-}
            pid=${pid%%-*}
            kill -0 "$pid" 2>/dev/null && continue ;;
        *) [ -f "$old/quillfen-bundle" ] || continue ;;
        esac
        rm -rf "$old" 2>/dev/null
    done
}

# An unpack that fails part-way (seen once in a while when its streams share a
# loaded machine) is tried once more before the place counts as unusable.
unpack_into() { unpack_under "$1" || unpack_under "$1"; }

if unpack_into "$base"; then
    # Two first starts race: one copy is renamed into place, the other goes.
    if ! mv -T "$unpacked" "$copy" 2>/dev/null; then
        rm -rf "$unpacked"
    fi
    trap - HUP INT TERM
    unpacking=
    if [ -f "$copy/quillfen-bundle" ]; then
        prune
        exec "$copy/TheQuillfen" "$@"
    fi
fi

# The cache cannot hold a copy that runs (read-only, noexec, full): a private
# copy under the runtime directory, removed when the player ends.
runtime=${XDG_RUNTIME_DIR:-}
if [ -z "$runtime" ] || [ ! -d "$runtime" ] || [ ! -O "$runtime" ] ||
    [ "$(stat -c %a "$runtime" 2>/dev/null)" != 700 ]; then
    runtime=${TMPDIR:-/tmp}
fi
private=$(mktemp -d "$runtime/thequillfen-XXXXXX" 2>/dev/null) || private=
if [ -n "$private" ] && unpack_into "$private"; then
    # This process becomes the player; a watcher outside it removes the copy
    # once it has ended.
    (
        trap '' HUP INT TERM QUIT
        exec </dev/null >/dev/null 2>&1
        tail --pid=$$ -f /dev/null || while kill -0 $$; do sleep 1; done
        rm -rf "$private"
    ) &
    trap - HUP INT TERM
    exec "$unpacked/TheQuillfen" "$@"
fi
[ -n "$private" ] && rm -rf "$private"
say "could not unpack itself: neither $base nor $runtime can hold a copy that may run" \
    "(read-only, full, or mounted noexec)."
exit 1
