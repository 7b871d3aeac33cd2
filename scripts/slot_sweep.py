#!/usr/bin/env python3
"""Runs Kestrix8n on narrow slots in a layered unit cube and says which mesh
soundly: a slot on the outer edge between two regions (rim), one between
two inner regions (inner) and a strip across the square that is a region
of its own (strip); gaps 0.002 to 0.035; NGRID 4, 6 and 8; with
REGULAR_MESH, without it (--free) or both (--both).

  scripts/slot_sweep.py BIN OUTDIR [-j N] [--free | --both] [--timeout S]
                        [--keep] [--only NAME...]

Each run gets a fresh folder and HOME under OUTDIR. Writes
OUTDIR/results.txt (name, PASS or FAIL and why), prints a table of the
verdicts and the counts. A failed run's folder stays, a passed one only
with --keep. A pass: the run ends without an error, every tetrahedron of
the initial-mesh file has positive volume, no boundary side is untagged,
its volume and the volume its boundary sides enclose are 1 within 1e-9,
it holds the script's regions, and the linear field held on the outside
comes back in the table to 1e-9.
"""
import os, sys
from concurrent.futures import ThreadPoolExecutor

from mesh_sweep import mesh_blocks, run_script, table_error, vol, write_results

SHAPES = ["rim", "inner", "strip"]
GAPS = [0.002, 0.005, 0.01, 0.02, 0.035]
NGRIDS = [4, 6, 8]


def box(n, x0, y0, x1, y1):
    at = lambda x, y: "(%g,%g)" % (x, y)
    return ("  REGION %d START%s LINE TO %s TO %s TO %s TO CLOSE\n"
            % (n, at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)))


def regions_of(shape, gap):
    if shape == "rim":
        return box(2, 0.3, 0, 0.7, 0.5) + box(3, round(0.7 + gap, 6), 0, 0.9, 0.5), 3
    if shape == "inner":
        return box(2, 0.3, 0.3, 0.7, 0.7) + box(3, round(0.7 + gap, 6), 0.3, 0.9, 0.7), 3
    return box(2, 0.7, 0, round(0.7 + gap, 6), 1), 2


def script(shape, gap, n, regular):
    held = " VALUE(u) = x + 2*y + 3*z"
    regions, _ = regions_of(shape, gap)
    return ("TITLE 'slot'\nCOORDINATES CARTESIAN3\nSELECT NGRID = %d%s ORDER=1 REGRID OFF\n"
            "VARIABLES u\nEQUATIONS div(grad(u)) = 0\nEXTRUSION\n  SURFACE 's1' z = 0\n"
            "  LAYER 'l1'\n  SURFACE 's2' z = 1\nBOUNDARIES\n  SURFACE 1%s\n  SURFACE 2%s\n"
            "  REGION 1 START(0,0)%s LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n%s"
            "PLOTS\n  TABLE(u) POINTS = (6,6,6) FILE = 'u.tbl' FORMAT \"#x #y #z #1\"\nEND\n"
            % (n, " REGULAR_MESH" if regular else "", held, held, held, regions))


def cases(modes):
    for regular in modes:
        for shape in SHAPES:
            for gap in GAPS:
                for n in NGRIDS:
                    name = "%s_%s_n%d_%s" % (shape, ("%g" % gap)[2:], n, "reg" if regular else "free")
                    yield name, shape, gap, n, regular


def judge(folder, name, want_regions):
    failure, b = mesh_blocks(folder, name, ("NODES", "SIDES", "CELLS"))
    if failure:
        return failure
    pos = [None] + [tuple(map(float, l.split()[1:4])) for l in b.get("NODES", [])]
    sbdid = [0] + [int(l.split()[2]) for l in b.get("SIDES", [])]
    cells = []
    for l in b.get("CELLS", []):
        w = l.split()
        cells.append((list(map(int, w[2:6])), list(map(int, w[6:10])),
                      list(map(int, w[16:20])), int(w[20])))
    if not cells:
        return "FAIL empty mesh"
    total = enclosed = 0.0
    least = None
    nonpositive = untagged = 0
    regions = set()
    for c, side, nb, region in cells:
        t = vol(*[pos[n] for n in c])
        total += t
        least = t if least is None else min(least, t)
        nonpositive += not t > 0
        regions.add(region)
        for k in range(4):
            if nb[k] > 0:
                continue
            if nb[k] == 0 and not (1 <= side[k] < len(sbdid) and sbdid[side[k]] > 0):
                untagged += 1
            f = [pos[c[a]] for a in range(4) if a != k]
            if vol(f[0], f[1], f[2], pos[c[k]]) > 0:
                f[1], f[2] = f[2], f[1]
            enclosed += vol((0, 0, 0), f[0], f[1], f[2])
    why = []
    if nonpositive:
        why.append("%d tetrahedra of volume <= 0" % nonpositive)
    if untagged:
        why.append("%d untagged sides" % untagged)
    if abs(total - 1) > 1e-9 or abs(enclosed - 1) > 1e-9:
        why.append("volume %.12g enclosed %.12g" % (total, enclosed))
    if len(regions) != want_regions:
        why.append("%d regions" % len(regions))
    rows, err = table_error(folder, name, lambda x, y, z: x + 2 * y + 3 * z)
    if rows != 216 or err > 1e-9:
        why.append("table rows %d error %.3g" % (rows, err))
    if why:
        return "FAIL " + "; ".join(why)
    return "PASS %d cells, least %.3g of mean" % (len(cells), least * len(cells) / total)


def run(binary, root, c, timeout, keep):
    name, shape, gap, n, regular = c
    judge_run = lambda folder: judge(folder, name, regions_of(shape, gap)[1])
    return run_script(binary, root, name, script(shape, gap, n, regular), timeout, judge_run, keep)


def table(results, modes):
    # One row per shape and gap, one column per NGRID and mode.
    got = dict(results)
    cols = [(m, n) for m in modes for n in NGRIDS]
    head = "%-12s" % "" + "".join("%8s" % ("%s%d" % ("reg" if m else "free", n)) for m, n in cols)
    lines = [head]
    for shape in SHAPES:
        for gap in GAPS:
            row = "%-12s" % ("%s %g" % (shape, gap))
            for m, n in cols:
                v = got.get("%s_%s_n%d_%s" % (shape, ("%g" % gap)[2:], n, "reg" if m else "free"))
                row += "%8s" % ("-" if v is None else "ok" if v.startswith("PASS")
                                else "time" if "timeout" in v else "FAIL")
            lines.append(row)
    return "\n".join(lines)


def main():
    args = sys.argv[1:]

    def option(flag, default):
        if flag not in args:
            return default
        k = args.index(flag)
        value = args[k + 1]
        del args[k:k + 2]
        return value

    jobs = int(option("-j", 6))
    timeout = float(option("--timeout", 120))
    modes = [True]
    for flag, m in (("--free", [False]), ("--both", [True, False])):
        if flag in args:
            args.remove(flag)
            modes = m
    keep = "--keep" in args
    if keep:
        args.remove("--keep")
    only = None
    if "--only" in args:
        k = args.index("--only")
        only = set(args[k + 1:])
        args = args[:k]
    binary, root = os.path.abspath(args[0]), os.path.abspath(args[1])
    os.makedirs(root, exist_ok=True)
    todo = [c for c in cases(modes) if only is None or c[0] in only]
    with ThreadPoolExecutor(jobs) as pool:
        results = sorted(pool.map(lambda c: run(binary, root, c, timeout, keep), todo))
    passed = write_results(root, results)
    print(table(results, modes))
    print("%d passed, %d failed" % (passed, len(results) - passed))


if __name__ == "__main__":
    main()
