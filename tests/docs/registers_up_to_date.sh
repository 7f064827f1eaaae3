#!/bin/bash
# Usage: registers_up_to_date.sh TOOL REFERENCE — fails, showing the difference, when the
# committed register reference is not what the register tables generate now.
set -euo pipefail
tool=$1
reference=$2
generated=$("$tool")
if ! diff -u "$reference" <(printf '%s\n' "$generated"); then
    echo "$reference is out of date with the register tables; regenerate it:" >&2
    echo "    $tool > $reference" >&2
    exit 1
fi
