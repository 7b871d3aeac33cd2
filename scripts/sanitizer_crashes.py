#!/usr/bin/env python3
"""Finds the failed tests of CTest logs whose only fault is the leak
checker's own crash at the program's end.

The leak checker stops every thread of the program to scan it; now and then
its tracer dies on a thread the toolkit or the graphics driver is just
taking down ("Tracer caught signal 11", "LeakSanitizer has encountered a
fatal error"). The test itself has passed by then and nothing was checked
for leaks, so the run of such a test says nothing either way. On some
machines the crash comes back every time for the same program, so the one
more go runs without the leak check, the other checks still on. Any other
failure counts as a failure.

Usage: sanitizer_crashes.py LOG...
Prints a CTest pattern (-R) naming exactly those tests, and exits 0 when every failed
test of the logs is one of them (and there is at least one); exits 1 when
any failure is of another kind, 2 when nothing failed.
"""
import re
import sys

RESULT = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.+\s*(\S.*?)\s+[\d.]+ sec\s*$")
NEXT = re.compile(r"^\s*(Start\s+\d+:|\d+/\d+ Test\s+#\d+:|\d+% tests passed|Label Time Summary|-- display)")
CRASH = "LeakSanitizer has encountered a fatal error"
OWN_FAULTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer: detected memory leaks",
              "runtime error:", "[  FAILED  ]", "ThreadSanitizer")


def failed_blocks(lines):
    """(name, output lines) of each failed test, in the order of the log."""
    i = 0
    while i < len(lines):
        m = RESULT.match(lines[i])
        i += 1
        if not m or m.group(2).startswith("Passed"):
            continue
        block = []
        while i < len(lines) and not NEXT.match(lines[i]):
            block.append(lines[i])
            i += 1
        yield m.group(1), block


def tool_crash_only(block):
    text = "\n".join(block)
    return (CRASH in text and "[  PASSED  ]" in text
            and not any(f in text for f in OWN_FAULTS))


def pattern(names):
    special = set("[](){}.*+?^$|\\")
    quoted = ("".join("\\" + c if c in special else c for c in n) for n in names)
    return "^(" + "|".join(quoted) + ")$"


def main(paths):
    names, other = [], []
    for path in paths:
        with open(path, errors="replace") as f:
            lines = f.read().splitlines()
        for name, block in failed_blocks(lines):
            (names if tool_crash_only(block) else other).append(name)
    if names:
        print(pattern(names))
    if other:
        return 1
    return 0 if names else 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
