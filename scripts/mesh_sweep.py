"""What the layered-mesh sweeps share: running one script in a fresh folder
and HOME, reading its initial-mesh file and table back, and the results
file."""
import os, shutil, subprocess


def blocks(text, names):
    """The rows of each named block ("NODES", "SIDES", "CELLS") of a mesh file."""
    lines = text.splitlines()
    out, i = {}, 0
    while i < len(lines):
        w = lines[i].split()
        if len(w) >= 2 and w[1] in names and w[0].isdigit() and w[1] not in out:
            k = int(w[0])
            out[w[1]] = lines[i + 1:i + 1 + k]
            i += k
        i += 1
    return out


def vol(a, b, c, d):
    u = [b[i] - a[i] for i in range(3)]
    v = [c[i] - a[i] for i in range(3)]
    w = [d[i] - a[i] for i in range(3)]
    return (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0])
            + u[2] * (v[0] * w[1] - v[1] * w[0])) / 6


def mesh_blocks(folder, name, names):
    """(failure, blocks): the run's error line or a missing mesh file as a
    failure, else the initial-mesh file's blocks."""
    out = open(os.path.join(folder, "out.txt"), errors="replace").read()
    if "*****" in out:
        line = [l for l in out.splitlines() if "*****" in l][0]
        return "FAIL " + line.replace("*****", "").strip(), None
    xfr = os.path.join(folder, name + "_output", name + "_initialmesh.xfr")
    if not os.path.exists(xfr):
        return "FAIL no mesh file", None
    return None, blocks(open(xfr).read(), names)


def table_error(folder, name, exact):
    """Rows of the run's u.tbl and the largest |u - exact(x, y, z)|."""
    tbl = os.path.join(folder, name + "_output", "u.tbl")
    rows, err = 0, 0.0
    if os.path.exists(tbl):
        for l in open(tbl):
            w = l.split()
            if len(w) != 4:
                continue
            try:
                x, y, z, u = map(float, w)
            except ValueError:
                continue
            rows += 1
            err = max(err, abs(u - exact(x, y, z)))
    return rows, err


def run_script(binary, root, name, text, timeout, judge, keep):
    """Runs the script in a fresh folder with its own HOME; (name, verdict).
    A passed run's folder goes unless keep."""
    folder = os.path.join(root, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    open(os.path.join(folder, name + ".pde"), "w").write(text)
    env = dict(os.environ, HOME=folder)
    with open(os.path.join(folder, "out.txt"), "w") as o:
        try:
            subprocess.run([binary, "-S", name + ".pde"], cwd=folder, env=env, stdout=o,
                           stderr=subprocess.STDOUT, timeout=timeout)
        except subprocess.TimeoutExpired:
            return name, "FAIL timeout"
    verdict = judge(folder)
    if not keep and verdict.startswith("PASS"):
        shutil.rmtree(folder, ignore_errors=True)
    return name, verdict


def write_results(root, results):
    """OUTDIR/results.txt; the count of passes."""
    with open(os.path.join(root, "results.txt"), "w") as f:
        for name, verdict in results:
            f.write("%s %s\n" % (name, verdict))
    return sum(1 for _, v in results if v.startswith("PASS"))
