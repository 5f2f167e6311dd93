#!/usr/bin/env python3
"""Two builds of varnak-tools exact side by side on the decision diagram, with time ratios.

Usage:
    python3 bench/exact_counting.py OLD_TOOLS NEW_TOOLS [INSTANCE ...] [--repeat R]
        [--threads 1 2] [--old-threads]

Runs `exact --method diagram --format json` of the OLD and the NEW executable on each
instance: the files given (such as Topology Zoo networks converted with `python3 -m varnak
convert FILE --largest-component -o OUT.txt`) and two generated here, a 10 x 10 grid and
the complete graph K12, one SRLG per link. NEW runs once for each --threads count, OLD
without --threads unless --old-threads says it takes them. Times are the medians of R runs
of the elapsed time each report gives (process start-up left out); the last columns are
OLD / NEW. The counts of every run must equal OLD's, else the script stops.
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


def run(tools, instance, threads, repeat):
    """The median elapsed seconds and the counts of the last run."""
    command = [tools, "exact", "--graph", instance, "--method", "diagram", "--format", "json"]
    if threads is not None:
        command += ["--threads", str(threads)]
    times = []
    for _ in range(repeat):
        out = subprocess.run(command, capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit(f"{' '.join(command)} failed: {out.stderr.strip()}")
        report = json.loads(out.stdout)
        times.append(report["elapsed_seconds"])
    return statistics.median(times), (report["connected"], report["connected_with"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old", help="the varnak-tools executable to compare against")
    parser.add_argument("new", help="the varnak-tools executable to measure")
    parser.add_argument("instances", nargs="*", help="more instance files")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 2])
    parser.add_argument("--old-threads", action="store_true",
                        help="give OLD the same --threads as NEW")
    args = parser.parse_args()

    heading = "| instance | old (s) | " + " | ".join(f"new, {t} thr (s)" for t in args.threads)
    heading += " | " + " | ".join(f"old / new {t} thr" for t in args.threads) + " |"
    print(heading)
    print("|---" * (2 + 2 * len(args.threads)) + "|")
    with tempfile.TemporaryDirectory() as scratch:
        generated = []
        for name, vertices, edges in (("grid 10x10", 100, grid_edges(10)),
                                      ("K12", 12, complete_edges(12))):
            path = os.path.join(scratch, name.replace(" ", "_") + ".txt")
            write_instance(path, vertices, edges)
            generated.append((name, path))
        for name, path in [(os.path.basename(p), p) for p in args.instances] + generated:
            old_seconds = {}
            new_seconds = {}
            for threads in args.threads:
                old_threads = threads if args.old_threads else None
                if old_threads not in old_seconds:
                    old_seconds[old_threads], expected = run(args.old, path, old_threads,
                                                             args.repeat)
                new_seconds[threads], counts = run(args.new, path, threads, args.repeat)
                if counts != expected:
                    sys.exit(f"{name}: the counts on {threads} threads differ from OLD's")
            old = [old_seconds[t if args.old_threads else None] for t in args.threads]
            new = [new_seconds[t] for t in args.threads]
            print(f"| {name} | " + " / ".join(f"{s:.3f}" for s in dict.fromkeys(old)) + " | " +
                  " | ".join(f"{s:.3f}" for s in new) + " | " +
                  " | ".join(f"{o / n:.2f}" for o, n in zip(old, new)) + " |")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
