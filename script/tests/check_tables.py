#!/usr/bin/env python3
"""Regenerates a grammar's parse tables into a scratch folder and compares
them, and the conflict report, with the checked-in files.

Fails (exit 1) with a unified diff when the grammar file, the generator or the
checked-in files have drifted apart, and when the generator rejects the
grammar; a grammar edit that adds a conflict therefore fails here until the
pinned report is updated on purpose.
"""

import argparse
import difflib
import os
import subprocess
import sys


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--generator", required=True)
    ap.add_argument("--grammar", required=True)
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--header-include", required=True)
    ap.add_argument("--source", required=True, help="checked-in source")
    ap.add_argument("--header", required=True, help="checked-in header")
    ap.add_argument("--report", required=True, help="pinned conflict report")
    args = ap.parse_args(argv)

    os.makedirs(args.out_dir, exist_ok=True)
    fresh = {name: os.path.join(args.out_dir, os.path.basename(path))
             for name, path in (("source", args.source),
                                ("header", args.header),
                                ("report", args.report))}
    run = subprocess.run(
        [sys.executable, args.generator, args.grammar,
         "--source", fresh["source"], "--header", fresh["header"],
         "--header-include", args.header_include,
         "--report", fresh["report"]],
        capture_output=True, text=True)
    if run.returncode != 0:
        sys.stderr.write(run.stdout + run.stderr)
        print("generator failed on %s (exit %d)"
              % (args.grammar, run.returncode))
        return 1

    status = 0
    for name, kept in (("source", args.source), ("header", args.header),
                       ("report", args.report)):
        with open(kept, encoding="utf-8") as f:
            old = f.read().splitlines(keepends=True)
        with open(fresh[name], encoding="utf-8") as f:
            new = f.read().splitlines(keepends=True)
        if old != new:
            status = 1
            sys.stdout.writelines(difflib.unified_diff(
                old, new, fromfile=kept, tofile=fresh[name], n=2))
            print("%s differs from the regenerated %s" % (kept, name))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
