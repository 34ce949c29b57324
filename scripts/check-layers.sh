#!/bin/sh
# The house's layer rules as a table, checked over every source file:
# which of our folders a folder may include ("folder/..." includes), and
# which Qt modules its headers may come from. Anything else fails, naming
# the file, the line and the rule. Run by make test.
#
#   folder     our folders it may include                     Qt modules
#   platform   platform                                       QtCore
#   sigtrel    platform sigtrel                               (none)
#   qvrtp      platform qvrtp                                 (none)
#   ui         platform ui                                    QtCore QtGui QtWidgets
#   core       platform sigtrel qvrtp ui core media           QtCore QtGui QtWidgets
#   media      platform sigtrel qvrtp ui core media           QtCore QtGui QtWidgets
#   phone, contacts, messaging: every folder, every module
#   tools      platform                                       QtCore QtNetwork QtGui QtWidgets
#              (the backup helper shows a small window of its own)
#   tests/pbx  pbx (the test PBX is independent of our code)  QtCore
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

ours="platform ui sigtrel qvrtp core media phone contacts messaging"
allowed_folders() {
    case $1 in
    platform) echo "platform" ;;
    sigtrel) echo "platform sigtrel" ;;
    qvrtp) echo "platform qvrtp" ;;
    ui) echo "platform ui" ;;
    core | media) echo "platform sigtrel qvrtp ui core media" ;;
    phone | contacts | messaging) echo "$ours" ;;
    tools) echo "platform" ;;
    pbx) echo "pbx" ;;
    *) echo "" ;;
    esac
}
allowed_qt() {
    case $1 in
    platform) echo "QtCore" ;;
    sigtrel | qvrtp) echo "" ;;
    ui | core | media) echo "QtCore QtGui QtWidgets" ;;
    phone | contacts | messaging) echo "*" ;;
    tools) echo "QtCore QtNetwork QtGui QtWidgets" ;;
    pbx) echo "QtCore" ;;
    esac
}

qtinc=$(pkg-config --variable=includedir Qt6Core 2>/dev/null || true)
[ -n "$qtinc" ] && [ -d "$qtinc" ] || qtinc=/usr/include/x86_64-linux-gnu/qt6
# The Qt module a header belongs to ("" when it is not Qt's).
qt_module() {
    case $1 in
    Qt*/*) echo "${1%%/*}"; return ;;
    esac
    for m in "$qtinc"/Qt*; do
        [ -f "$m/$1" ] && { basename "$m"; return; }
    done
    echo ""
}

fail=0
check_file() { # file folder
    f=$1
    folder=$2
    okf=$(allowed_folders "$folder")
    okq=$(allowed_qt "$folder")
    grep -n '^[[:space:]]*#[[:space:]]*include' "$f" | while IFS= read -r line; do
        num=${line%%:*}
        inc=$(echo "$line" | sed -n 's/.*#[[:space:]]*include[[:space:]]*["<]\([^">]*\)[">].*/\1/p')
        case $line in
        *'"'*)
            case $inc in
            */*)
                top=${inc%%/*}
                case " $ours pbx common " in
                *" $top "*)
                    case " $okf " in
                    *" $top "*) ;;
                    *) echo "$f:$num: $folder may not include $inc"; echo x >>"$tmp" ;;
                    esac
                    ;;
                esac
                ;;
            esac
            ;;
        *)
            case $inc in
            Q* | Qt*/*)
                mod=$(qt_module "$inc")
                if [ -n "$mod" ] && [ "$okq" != "*" ]; then
                    case " $okq " in
                    *" $mod "*) ;;
                    *) echo "$f:$num: $folder may not use $mod ($inc)"; echo x >>"$tmp" ;;
                    esac
                fi
                ;;
            esac
            ;;
        esac
    done
}

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
for dir in src/* tools tests/pbx; do
    [ -d "$dir" ] || continue
    folder=$(basename "$dir")
    [ "$dir" = tools ] && folder=tools
    files=$(find "$dir" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort)
    for f in $files; do
        check_file "$f" "$folder"
    done
done
if [ -s "$tmp" ]; then
    echo "check-layers: $(wc -l <"$tmp") include(s) break the layer table (scripts/check-layers.sh)"
    exit 1
fi
echo "check-layers: ok"
