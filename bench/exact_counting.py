#!/usr/bin/env python3
"""Two builds of varnak-tools exact side by side on the decision diagram, with time ratios.

Usage:
    python3 bench/exact_counting.py OLD_TOOLS NEW_TOOLS [INSTANCE ...] [--repeat R]
        [--threads 1 2]

Runs `exact --method diagram --format json` of the OLD and the NEW executable on each
instance: the files given (such as Topology Zoo networks converted with `python3 -m varnak
convert FILE --largest-component -o OUT.txt`) and three generated here, a 10 x 10 grid, the
complete graph K12 and the fullerene C60, one SRLG per link. NEW runs once for each
--threads count, OLD once without --threads (it may not know the option). Times are the
medians of R runs of the elapsed time each report gives (process start-up left out), then
OLD / NEW, then the processor time (user and system) of the whole process, which a busy
machine disturbs less.
The counts of every run must equal OLD's, else the script stops.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile


def write_instance(path, vertices, edges):
    """One SRLG per link."""
    lines = [f"VNUM:{vertices}", f"ENUM:{len(edges)}", f"SRLGNUM:{len(edges)}"]
    lines += [f"E:{i}:{u},{v}" for i, (u, v) in enumerate(edges, 1)]
    lines += [f"SRLG:{i}:{i}," for i in range(1, len(edges) + 1)]
    with open(path, "w") as file:
        file.write("\n".join(lines) + "\n")


def grid_edges(side):
    def vertex(row, column):
        return row * side + column + 1
    edges = []
    for row in range(side):
        for column in range(side):
            if column + 1 < side:
                edges.append((vertex(row, column), vertex(row, column + 1)))
            if row + 1 < side:
                edges.append((vertex(row, column), vertex(row + 1, column)))
    return edges


def complete_edges(vertices):
    return [(u, v) for u in range(1, vertices + 1) for v in range(u + 1, vertices + 1)]


def fullerene_edges():
    """C60, the truncated icosahedron: each icosahedron vertex v becomes a pentagon of
    vertices (v, w), one per neighbour w, joined around v in the faces' order, and (v, w)
    joins (w, v)."""
    # The icosahedron: a top vertex, a ring of five, a ring of five turned by half a step,
    # a bottom vertex; each ring vertex meets the two ring vertices below it.
    upper = list(range(1, 6))
    lower = list(range(6, 11))
    around = {0: upper, 11: lower[::-1]}
    for i in range(5):
        u, d = upper[i], lower[i]
        around[u] = [0, upper[i - 1], lower[i - 1], d, upper[(i + 1) % 5]]
        around[d] = [11, lower[(i + 1) % 5], upper[(i + 1) % 5], u, lower[i - 1]]
    number = {}
    for v, neighbours in around.items():
        for w in neighbours:
            number[(v, w)] = len(number) + 1
    edges = set()
    for v, neighbours in around.items():
        for i, w in enumerate(neighbours):
            edges.add(tuple(sorted((number[(v, w)], number[(v, neighbours[i - 1])]))))
            edges.add(tuple(sorted((number[(v, w)], number[(w, v)]))))
    return sorted(edges)


def run(tools, instance, threads, repeat):
    """The median elapsed and processor seconds, and the counts of the last run."""
    command = [tools, "exact", "--graph", instance, "--method", "diagram", "--format", "json"]
    if threads is not None:
        command += ["--threads", str(threads)]
    elapsed = []
    processor = []
    for _ in range(repeat):
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            process = subprocess.Popen(command, stdout=out, stderr=err)
            _, status, usage = os.wait4(process.pid, 0)
            out.seek(0)
            err.seek(0)
            if os.waitstatus_to_exitcode(status) != 0:
                sys.exit(f"{' '.join(command)} failed: {err.read().decode().strip()}")
            report = json.loads(out.read())
        elapsed.append(report["elapsed_seconds"])
        processor.append(usage.ru_utime + usage.ru_stime)
    return (statistics.median(elapsed), statistics.median(processor),
            (report["connected"], report["connected_with"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old", help="the varnak-tools executable to compare against")
    parser.add_argument("new", help="the varnak-tools executable to measure")
    parser.add_argument("instances", nargs="*", help="more instance files")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 2])
    args = parser.parse_args()

    columns = ["old"] + [f"new {t} thr" for t in args.threads]
    print("| instance | " + " | ".join(f"{c} (s)" for c in columns) + " | " +
          " | ".join(f"old / {c}" for c in columns[1:]) + " | " +
          " | ".join(f"{c} CPU (s)" for c in columns) + " |")
    print("|---" * (1 + 3 * len(columns) - 1) + "|")
    with tempfile.TemporaryDirectory() as scratch:
        generated = []
        for name, vertices, edges in (("grid 10x10", 100, grid_edges(10)),
                                      ("K12", 12, complete_edges(12)),
                                      ("C60", 60, fullerene_edges())):
            path = os.path.join(scratch, name.replace(" ", "_") + ".txt")
            write_instance(path, vertices, edges)
            generated.append((name, path))
        for name, path in [(os.path.basename(p), p) for p in args.instances] + generated:
            old = run(args.old, path, None, args.repeat)
            runs = [old]
            for threads in args.threads:
                runs.append(run(args.new, path, threads, args.repeat))
                if runs[-1][2] != old[2]:
                    sys.exit(f"{name}: the counts on {threads} threads differ from OLD's")
            print(f"| {name} | " + " | ".join(f"{r[0]:.3f}" for r in runs) + " | " +
                  " | ".join(f"{old[0] / r[0]:.2f}" for r in runs[1:]) + " | " +
                  " | ".join(f"{r[1]:.3f}" for r in runs) + " |")
            sys.stdout.flush()

if __name__ == "__main__":
    main()
