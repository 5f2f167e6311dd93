#!/usr/bin/env python3
"""The decision diagram's edge order, two builds side by side on Topology Zoo networks.

Usage:
    python3 bench/frontier_order.py OLD_TOOLS NEW_TOOLS ZOO_DIRECTORY [NETWORK ...]
        [--timeout SECONDS] [--max-memory SIZE] [--sector DEGREES] [--relabel SEED]

Each named network (all *.graphml of ZOO_DIRECTORY when none is named) is converted with
scripts/zoo_to_instance.py and given to `varnak-tools exact --method diagram --format json` of
both builds, one process at a time. Per network the table shows the frontier width, the
diagram's nodes, the elapsed time and the peak resident memory of each build, the new/old
ratios, and the new build's lower bound on the width. With --relabel, the new build also runs
a copy of the file with its vertices and edges renumbered at random (SRLG ids kept), and the
table says whether width, nodes and counts came out the same.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from exact_zoo import CONVERTER, count_lines, run_exact  # noqa: E402


def relabel(source, target, seed):
    """Writes `source` with its vertices and edges renumbered; SRLG ids and lists kept."""
    with open(source) as file:
        lines = file.read().splitlines()
    vertices = int(next(line for line in lines if line.startswith("VNUM:")).split(":")[1])
    edges = int(next(line for line in lines if line.startswith("ENUM:")).split(":")[1])
    generator = random.Random(seed)
    vertex = list(range(1, vertices + 1))
    edge = list(range(1, edges + 1))
    generator.shuffle(vertex)
    generator.shuffle(edge)
    new_vertex = {old: new for old, new in zip(range(1, vertices + 1), vertex)}
    new_edge = {old: new for old, new in zip(range(1, edges + 1), edge)}
    edge_lines, others = [], []
    for line in lines:
        found = re.match(r"E:(\d+):(\d+),(\d+)(.*)$", line)
        if found:
            number, u, v, rest = found.groups()
            edge_lines.append(f"E:{new_edge.get(int(number), int(number))}:"
                              f"{new_vertex.get(int(u), int(u))},"
                              f"{new_vertex.get(int(v), int(v))}{rest}")
            continue
        found = re.match(r"(SRLG:\d+:)(.*)$", line)
        if found:
            head, members = found.groups()
            members = [str(new_edge.get(int(m), int(m))) for m in re.findall(r"\d+", members)]
            others.append(head + "".join(member + "," for member in members))
            continue
        others.append(line)
    generator.shuffle(edge_lines)
    with open(target, "w") as file:
        file.write("\n".join(others + edge_lines) + "\n")


def ratio(new, old):
    return f"{new / old:.2f}" if old else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old", help="the varnak-tools to compare against")
    parser.add_argument("new", help="the varnak-tools under test")
    parser.add_argument("zoo", help="a directory of Topology Zoo GraphML files")
    parser.add_argument("networks", nargs="*", help="network names (file names without .graphml)")
    parser.add_argument("--timeout", type=float, default=120.0, help="seconds per run")
    parser.add_argument("--max-memory", help="passed on to varnak-tools exact")
    parser.add_argument("--sector", help="passed on to scripts/zoo_to_instance.py")
    parser.add_argument("--relabel", type=int, help="also run a renumbered copy, by this seed")
    args = parser.parse_args()

    names = args.networks or sorted(name[: -len(".graphml")] for name in os.listdir(args.zoo)
                                    if name.endswith(".graphml"))
    print("| network | links | SRLGs | width old | width new | bound | nodes old | nodes new "
          "| nodes new/old | s old | s new | s new/old | MB old | MB new |"
          + (" renumbered |" if args.relabel is not None else ""))
    print("|---" * (14 + (args.relabel is not None)) + "|")
    with tempfile.TemporaryDirectory() as scratch:
        for network in names:
            instance = os.path.join(scratch, network + ".txt")
            command = [sys.executable, CONVERTER, os.path.join(args.zoo, network + ".graphml"),
                       "-o", instance]
            if args.sector:
                command += ["--sector", args.sector]
            converted = subprocess.run(command, capture_output=True, text=True)
            if converted.returncode != 0:
                print(f"| {network} | not converted: {converted.stderr.strip()[-120:]} |")
                continue
            runs = [run_exact(tools, instance, args.timeout, args.max_memory)
                    for tools in (args.old, args.new)]
            cells = []
            for result, _, _, status, message in runs:
                cells.append(result if result is not None else
                             {"failed": "timeout" if status == "timeout" else f"exit {status}"})
            old, new = cells
            srlgs = new.get("srlg_count", old.get("srlg_count", ""))

            def figure(result, key):
                return result.get(key, result.get("failed", ""))

            row = (f"| {network} | {count_lines(instance, 'E:')} | {srlgs} "
                   f"| {figure(old, 'frontier_width')} | {figure(new, 'frontier_width')} "
                   f"| {new.get('frontier_width_lower_bound', '')} "
                   f"| {figure(old, 'diagram_nodes')} | {figure(new, 'diagram_nodes')} "
                   f"| {ratio(new.get('diagram_nodes', 0), old.get('diagram_nodes', 0))} "
                   f"| {runs[0][1]:.2f} | {runs[1][1]:.2f} | {ratio(runs[1][1], runs[0][1])} "
                   f"| {runs[0][2]:.0f} | {runs[1][2]:.0f} |")
            if args.relabel is not None:
                renumbered = os.path.join(scratch, network + ".renumbered.txt")
                relabel(instance, renumbered, args.relabel)
                other = run_exact(args.new, renumbered, args.timeout, args.max_memory)[0]
                keys = ("frontier_width", "diagram_nodes", "connected", "connected_with")
                if other is None or "failed" in new:
                    row += " not finished |"
                else:
                    same = all(other.get(key) == new.get(key) for key in keys)
                    row += f" {'same' if same else 'DIFFERENT'} |"
            print(row)
            sys.stdout.flush()


if __name__ == "__main__":
    main()
