#!/usr/bin/env bash
# `cmake --install` of the Python module under a prefix puts it where Debian's
# python3 looks for that prefix: with PYTHONPATH holding only the interpreter's
# own default entries under the prefix (rebased into a staging folder),
# `import quorvane` finds the installed copy.
#   installed_module.sh PYTHON BUILD_DIR
set -euo pipefail
python=$1
build=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

for prefix in /usr /usr/local; do
    root="$stage/root$(echo "$prefix" | tr / _)"
    DESTDIR="$root" cmake --install "$build" --component python --prefix "$prefix" >/dev/null
    # The interpreter's default search path under the prefix (/usr/local's
    # entries excluded for /usr), as it would be on a machine that installed there.
    path=$(env -u PYTHONPATH "$python" -s -c '
import sys
prefix = sys.argv[1].rstrip("/") + "/"
print(":".join(sys.argv[2] + p for p in sys.path
               if p.startswith(prefix) and not (prefix == "/usr/" and p.startswith("/usr/local/"))))
' "$prefix" "$root")
    found=$(PYTHONPATH="$path" "$python" -s -c 'import quorvane; print(quorvane.__file__)')
    case "$found" in
        "$root$prefix"/*) echo "prefix $prefix: $found" ;;
        *) echo "prefix $prefix: import quorvane found '$found', not the copy installed under $root$prefix" >&2
           exit 1 ;;
    esac
done
