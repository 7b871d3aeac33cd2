#!/usr/bin/env python3
"""Runs Kestrix8n on short FEATURE walls in a layered unit box and says which
mesh soundly: walls 0.05-0.4 long at several angles and places, layers 0.5
and 1 tall, NGRID 4, 6 and 8.

  scripts/shortwall_sweep.py BIN OUTDIR [-j N] [--other] [--keep] [--only NAME...]

Writes OUTDIR/results.txt (name, PASS or FAIL and why) and prints the
counts. Each run's folder (a few MB) stays in OUTDIR when it failed, or
with --keep. A pass: the run ends without an error, the initial-mesh file has no
tetrahedron below 1e-12 of the mean volume, its volume and the volume its
boundary sides enclose are the box's within 1e-9, no tetrahedron leg
crosses the wall, and the linear field comes back in the table to 1e-9.
"""
import math, os, sys
from concurrent.futures import ThreadPoolExecutor

from mesh_sweep import mesh_blocks, run_script, table_error, vol, write_results

EXACT = "x + 2*y + 3*z"
LENGTHS = [0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.4]
ANGLES = [0, 30, 90]
CENTRES = [(0.5, 0.5), (0.35, 0.62)]
# --other: a second set, to check a change against scripts it was not tuned on
OTHER_ANGLES = [15, 60]
OTHER_CENTRES = [(0.62, 0.41)]
HEIGHTS = ["0.5", "1"]
NGRIDS = [4, 6, 8]


def cases(other=False):
    angles, centres = (OTHER_ANGLES, OTHER_CENTRES) if other else (ANGLES, CENTRES)
    for L in LENGTHS:
        for a in angles:
            for ci, (cx, cy) in enumerate(centres):
                ci += 2 if other else 0
                for h in HEIGHTS:
                    for n in NGRIDS:
                        dx = 0.5 * L * math.cos(math.radians(a))
                        dy = 0.5 * L * math.sin(math.radians(a))
                        a0 = (round(cx - dx, 6), round(cy - dy, 6))
                        a1 = (round(cx + dx, 6), round(cy + dy, 6))
                        name = "w%03d_a%02d_c%d_h%s_n%d" % (round(L * 100), a, ci, h.replace(".", ""), n)
                        yield name, a0, a1, float(h), n


def script(a0, a1, h, n):
    held = " VALUE(u) = " + EXACT
    return ("TITLE 'feature'\nCOORDINATES CARTESIAN3\nSELECT NGRID = %d\nVARIABLES u\n"
            "EQUATIONS div(grad(u)) = 0\nEXTRUSION\n  SURFACE 's1' z = 0\n  LAYER 'l1'\n"
            "  SURFACE 's2' z = %g\nBOUNDARIES\n  SURFACE 1%s\n  SURFACE 2%s\n"
            "  REGION 1 START(0,0)%s LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
            "  FEATURE START(%g,%g) LINE TO (%g,%g)\n"
            "PLOTS\n  TABLE(u) POINTS = (5,5,5) FILE = 'u.tbl' FORMAT \"#x #y #z #1\"\nEND\n"
            % (n, h, held, held, held, a0[0], a0[1], a1[0], a1[1]))


def judge(folder, name, a0, a1, h):
    failure, b = mesh_blocks(folder, name, ("NODES", "CELLS"))
    if failure:
        return failure
    pos = [None] + [tuple(map(float, l.split()[1:4])) for l in b.get("NODES", [])]
    cells = []
    for l in b.get("CELLS", []):
        w = l.split()
        cells.append((list(map(int, w[2:6])), list(map(int, w[16:20]))))
    if not cells:
        return "FAIL empty mesh"
    vols = [vol(*[pos[n] for n in c]) for c, _ in cells]
    total = sum(vols)
    mean = total / len(vols)
    least = min(vols)
    enclosed = 0.0
    for (c, nb) in cells:
        for k in range(4):
            if nb[k] > 0:
                continue
            f = [pos[c[a]] for a in range(4) if a != k]
            if vol(f[0], f[1], f[2], pos[c[k]]) > 0:
                f[1], f[2] = f[2], f[1]
            enclosed += vol((0, 0, 0), f[0], f[1], f[2])
    why = []
    if least < 1e-12 * mean:
        why.append("sliver %.3g of mean" % (least / mean))
    if abs(total - h) > 1e-9 * h or abs(enclosed - h) > 1e-9 * h:
        why.append("volume %.12g enclosed %.12g" % (total, enclosed))
    # legs through the wall
    dx, dy = a1[0] - a0[0], a1[1] - a0[1]
    ln = math.hypot(dx, dy)
    tol = 1e-6
    through = 0
    for c, _ in cells:
        for i in range(4):
            for j in range(i + 1, 4):
                p, q = pos[c[i]], pos[c[j]]
                sp = ((p[0] - a0[0]) * dy - (p[1] - a0[1]) * dx) / ln
                sq = ((q[0] - a0[0]) * dy - (q[1] - a0[1]) * dx) / ln
                if not ((sp > tol and sq < -tol) or (sp < -tol and sq > tol)):
                    continue
                t = sp / (sp - sq)
                x = [p[m] + t * (q[m] - p[m]) for m in range(3)]
                al = ((x[0] - a0[0]) * dx + (x[1] - a0[1]) * dy) / (ln * ln)
                if tol < al < 1 - tol and tol < x[2] < h - tol:
                    through += 1
    if through:
        why.append("%d legs through the wall" % through)
    rows, err = table_error(folder, name, lambda x, y, z: x + 2 * y + 3 * z)
    if rows != 125 or err > 1e-9:
        why.append("table rows %d error %.3g" % (rows, err))
    return "FAIL " + "; ".join(why) if why else "PASS least %.3g" % (least / mean)


def run(binary, root, c, keep=True):
    name, a0, a1, h, n = c
    judge_run = lambda folder: judge(folder, name, a0, a1, h)
    return run_script(binary, root, name, script(a0, a1, h, n), 120, judge_run, keep)


def main():
    args = sys.argv[1:]
    jobs = 6
    if "-j" in args:
        k = args.index("-j")
        jobs = int(args[k + 1])
        del args[k:k + 2]
    other = "--other" in args
    if other:
        args.remove("--other")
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
    todo = [c for c in cases(other) if only is None or c[0] in only]
    with ThreadPoolExecutor(jobs) as pool:
        results = sorted(pool.map(lambda c: run(binary, root, c, keep), todo))
    passed = write_results(root, results)
    print("%d passed, %d failed" % (passed, len(results) - passed))


if __name__ == "__main__":
    main()
