#!/usr/bin/env python3
"""Exact spectra of Internet Topology Zoo networks by the decision diagram, one table row each.

Usage:
    python3 bench/exact_zoo.py VARNAK_TOOLS ZOO_DIRECTORY [--old OLD_TOOLS] [--package DIR]
                               [--srlgs KINDS] [--timeout SECONDS] [--max-memory SIZE]
                               [--pairwise]

Every *.graphml file of ZOO_DIRECTORY is converted with scripts/zoo_to_instance.py (one SRLG
per link, ducts at its default sector) and given to `varnak-tools exact --format json`, one
process at a time. With --package BUILD/python (a built Python package) the conversion is
`python3 -m varnak convert --largest-component --srlgs KINDS` instead (default KINDS:
link,duct), so that a file that is not connected gives its largest connected component.
For each network the table shows its links and SRLGs, the frontier width, the lower bound on
any order's width and the most SRLGs a state remembered, the diagram's nodes, the elapsed
time and the peak resident memory of the process (from wait4), or why it did not finish.
With --old, an older build runs each network just before the new one, and the table gives
both times and their ratio. With --pairwise the runs count the connected vertex pairs too (the
diagram and the pairwise search, which keeps every state the diagram cuts short, so the times
show what the pairs cost). The Internet Topology Zoo (http://www.topology-zoo.org/) is
licensed CC BY 4.0.
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CONVERTER = os.path.join(REPOSITORY, "scripts", "zoo_to_instance.py")


def count_lines(path, keyword):
    with open(path) as file:
        return sum(1 for line in file if line.startswith(keyword))


def srlg_count(path):
    with open(path) as file:
        for line in file:
            if line.startswith("SRLGNUM:"):
                return int(line.split(":")[1])
    return 0


def run_exact(tools, instance, timeout, max_memory, pairwise=False):
    """Returns (JSON result or None, seconds, peak MB, exit status or 'timeout')."""
    command = [tools, "exact", "--graph", instance, "--format", "json", "--method", "diagram"]
    if pairwise:
        command.append("--pairwise")
    if max_memory:
        command += ["--max-memory", max_memory]
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.monotonic()
        process = subprocess.Popen(command, stdout=out, stderr=err)
        status = None
        while True:
            pid, wait_status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid != 0:
                status = os.waitstatus_to_exitcode(wait_status)
                break
            if time.monotonic() - start > timeout:
                process.send_signal(signal.SIGKILL)
                _, _, usage = os.wait4(process.pid, 0)
                status = "timeout"
                break
            time.sleep(0.02)
        seconds = time.monotonic() - start
        peak_mb = usage.ru_maxrss / 1024.0
        out.seek(0)
        err.seek(0)
        result = json.loads(out.read()) if status == 0 else None
        message = err.read().decode(errors="replace").strip()
        return result, seconds, peak_mb, status, message


def convert(args, graphml, instance):
    """Returns None, or why the file could not be converted."""
    if args.package:
        command = [sys.executable, "-m", "varnak", "convert", graphml, "--largest-component",
                   "--srlgs", args.srlgs, "-o", instance]
        environment = dict(os.environ, PYTHONPATH=args.package)
    else:
        command = [sys.executable, CONVERTER, graphml, "-o", instance]
        environment = None
    converted = subprocess.run(command, capture_output=True, text=True, env=environment)
    if converted.returncode == 0:
        return None
    return converted.stderr.strip().splitlines()[-1] if converted.stderr else "failed"


def shown_run(args, tools, instance):
    """The time and peak memory of one run, or why it did not finish; and its JSON."""
    result, seconds, peak_mb, status, message = run_exact(
        tools, instance, args.timeout, args.max_memory, args.pairwise)
    if result is not None:
        return f"{seconds:.2f}", seconds, f"{peak_mb:.0f}", result
    if status == "timeout":
        return f"> {args.timeout:.0f}", None, f"{peak_mb:.0f} (stopped)", None
    return f"{seconds:.2f}", None, f"{peak_mb:.0f} (exit {status}: {message[-160:]})", None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tools", help="the varnak-tools executable")
    parser.add_argument("zoo", help="a directory of Topology Zoo GraphML files")
    parser.add_argument("--old", help="an older varnak-tools to run side by side")
    parser.add_argument("--package", help="a built Python package folder (BUILD/python)")
    parser.add_argument("--srlgs", default="link,duct", help="SRLG kinds, with --package")
    parser.add_argument("--timeout", type=float, default=600.0, help="seconds per network")
    parser.add_argument("--max-memory", help="passed on to varnak-tools exact")
    parser.add_argument("--pairwise", action="store_true", help="also count connected pairs")
    args = parser.parse_args()

    names = sorted(name for name in os.listdir(args.zoo) if name.endswith(".graphml"))
    header = ["network", "links", "SRLGs", "frontier width", "lower bound", "SRLGs remembered",
              "diagram nodes"]
    header += ["s old", "s new", "new/old", "MB old", "MB new"] if args.old else [
        "time (s)", "peak memory (MB)"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    with tempfile.TemporaryDirectory() as scratch:
        rows = []
        for name in names:
            network = name[: -len(".graphml")]
            instance = os.path.join(scratch, network + ".txt")
            failure = convert(args, os.path.join(args.zoo, name), instance)
            if failure is not None:
                rows.append((network, None, failure))
                continue
            rows.append((network, count_lines(instance, "E:"), instance))
        # Smallest first, so that the table grows as the networks do.
        rows.sort(key=lambda row: (row[1] is None, row[1] or 0, row[0]))
        for network, links, instance in rows:
            if links is None:
                cells = [network] + [""] * (len(header) - 2)
                cells.append("not converted: " + instance.split(": ", 2)[-1])
                print("| " + " | ".join(cells) + " |")
                continue
            old = shown_run(args, args.old, instance) if args.old else None
            new = shown_run(args, args.tools, instance)
            result = new[3] or {}
            cells = [network, str(links), str(result.get("srlg_count", srlg_count(instance))),
                     str(result.get("frontier_width", "")),
                     str(result.get("frontier_width_lower_bound", "")),
                     str(result.get("remembered_srlgs", "")), str(result.get("diagram_nodes", ""))]
            if old:
                ratio = f"{new[1] / old[1]:.2f}" if new[1] and old[1] else ""
                cells += [old[0], new[0], ratio, old[2], new[2]]
            else:
                cells += [new[0], new[2]]
            print("| " + " | ".join(cells) + " |")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
