#!/usr/bin/env python3
"""How good the time `varnak-tools cuts` foretells is, and what the search costs. For each
network and --max-size it runs cuts once, the report going to a scratch file, reads the
note cuts writes on standard error before a search of a second or more ("about N of the M
sets of at most K SRLGs to check, about T s as estimated on this network"), and prints the
estimate beside the sets checked (from the report), the wall and CPU seconds, their ratio
to the estimate, and the peak resident memory (wait4's ru_maxrss, which for a child of this
interpreter never reads below the interpreter's own, about 12 MB). The estimate times the
search on one core as if alone, so CPU seconds are its measure on a busy machine.

With --before OLD/varnak-tools the same runs are timed in that build too, and the reports
of both must list the same sets with the same counts: the speed-up is the CPU ratio.

    bench/cuts_estimate.py NEW/varnak-tools NETWORK:K [NETWORK:K ...] [--before OLD]
                           [--ring400 K] [--scratch /tmp]

NETWORK is an instance file, such as the Internet Topology Zoo's Cogentco converted with
`python3 -m varnak convert Cogentco.graphml --largest-component --srlgs link,duct`;
--ring400 K adds the generated 400-SRLG network of the other benches (scripts/
make_ring_instance.py --vertices 300 --edges 600 --srlgs 400) at --max-size K.
"""
import argparse
import itertools
import os
import re
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NOTE = re.compile(r"about ([0-9.e+]+) of the ([0-9.e+]+) sets of at most \d+ SRLGs to check, "
                  r"about ([0-9.]+) s as estimated")


def measured_run(command):
    """Wall and CPU seconds, peak resident bytes and standard error of one run."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    error = process.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    process.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit("%s failed with %d: %s" % (" ".join(command), code, error))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024, error


def report_facts(path):
    """The `# key: value` lines of a CSV report."""
    facts = {}
    with open(path) as report:
        for line in report:
            if not line.startswith("# "):
                break
            key, _, value = line[2:].rstrip("\n").partition(": ")
            facts[key] = value
    return facts


def same_sets(first, second):
    """Whether two CSV reports are the same but for their elapsed time and the `# groups:`
    line, which an older build does not write; read line by line, as they may be large."""
    def lines(report):
        for line in report:
            if not line.startswith((b"# elapsed", b"# groups")):
                yield line
    with open(first, "rb") as one, open(second, "rb") as other:
        return all(a == b for a, b in itertools.zip_longest(lines(one), lines(other)))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tools", help="the varnak-tools executable measured")
    parser.add_argument("networks", nargs="*", metavar="NETWORK:K")
    parser.add_argument("--before", help="a varnak-tools executable to compare against")
    parser.add_argument("--ring400", type=int, metavar="K")
    parser.add_argument("--scratch", default=tempfile.gettempdir())
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(dir=args.scratch, prefix="varnak-cuts-estimate-") as scratch:
        runs = []
        for item in args.networks:
            path, _, size = item.rpartition(":")
            if not path or not size.isdigit():
                sys.exit("%s: expected NETWORK:K" % item)
            runs.append((path, int(size)))
        if args.ring400:
            ring = os.path.join(scratch, "ring400.txt")
            with open(ring, "w") as out:
                subprocess.run([sys.executable,
                                os.path.join(SOURCE, "scripts", "make_ring_instance.py"),
                                "--vertices", "300", "--edges", "600", "--srlgs", "400"],
                               stdout=out, check=True)
            runs.append((ring, args.ring400))
        print("| network | K | sets estimated | sets checked | estimate (s) | wall (s) "
              "| CPU (s) | CPU / estimate | peak (MB) | before CPU (s) | speed-up |")
        print("|---|---|---|---|---|---|---|---|---|---|---|")
        for path, size in runs:
            reports = {name: os.path.join(scratch, name + ".csv") for name in ("after", "before")}
            command = ["cuts", "--graph", path, "--max-size", str(size), "--format", "csv"]
            wall, cpu, peak, error = measured_run([args.tools] + command +
                                                  ["--report", reports["after"]])
            note = NOTE.search(error)
            facts = report_facts(reports["after"])
            before = ""
            if args.before:
                _, before_cpu, _, _ = measured_run([args.before] + command +
                                                   ["--report", reports["before"]])
                if not same_sets(reports["before"], reports["after"]):
                    sys.exit("the reports of %s at K = %d differ" % (path, size))
                before = "%.1f | %.1fx" % (before_cpu, before_cpu / max(cpu, 1e-9))
            estimated_sets, seconds = (note.group(1), float(note.group(3))) if note else ("-", None)
            print("| %s | %d | %s | %s | %s | %.1f | %.1f | %s | %.1f | %s |" % (
                os.path.basename(path), size, estimated_sets, facts.get("sets_checked", "?"),
                "-" if seconds is None else "%g" % seconds, wall, cpu,
                "-" if not seconds else "%.2f" % (cpu / seconds), peak / 1e6,
                before or "- | -"))
            sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
