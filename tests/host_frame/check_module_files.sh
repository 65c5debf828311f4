#!/bin/sh
# Checks built module libraries from the files themselves: each exports exactly
# getModuleProperties and makeModule, undecorated, and depends on nothing but
# system libraries.
#   check_module_files.sh dll|so FILE...
set -u
kind=$1
shift
failed=0

fail() {
  echo "$1: $2"
  failed=1
}

for file in "$@"; do
  if [ ! -f "$file" ]; then
    fail "$file" "missing"
    continue
  fi
  case $kind in
    dll)
      dump=$(i686-w64-mingw32-objdump -p "$file") || { fail "$file" "objdump failed"; continue; }
      exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
                sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\] //p' | sort | tr '\n' ' ')
      imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | tr '\n' ' ')
      [ "$exports" = "getModuleProperties makeModule " ] || fail "$file" "exports '$exports'"
      for dll in $imports; do
        case $dll in
          KERNEL32.dll|msvcrt.dll) ;;
          *) fail "$file" "imports $dll" ;;
        esac
      done
      ;;
    so)
      exports=$(nm -D --defined-only "$file" | awk '{print $3}' | sort | tr '\n' ' ')
      [ "$exports" = "getModuleProperties makeModule " ] || fail "$file" "exports '$exports'"
      for lib in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        case $lib in
          libc.so.6|libm.so.6|ld-linux.so.2) ;;
          *) fail "$file" "needs $lib" ;;
        esac
      done
      ;;
    *)
      echo "usage: $0 dll|so FILE..."
      exit 2
      ;;
  esac
  [ $failed -eq 0 ] && echo "$file: exports getModuleProperties and makeModule only; system libraries only"
done
exit $failed
