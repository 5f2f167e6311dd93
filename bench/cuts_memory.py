#!/usr/bin/env python3
"""Peak memory of `varnak-tools cuts` in two builds side by side, on generated rings (every
link an SRLG of its own, scripts/make_ring_instance.py --shared-fraction 0), where every
pair of links is a minimal cut set: the sets outnumber the network by far. For each ring it
runs both executables with --max-size 2, the report going to a file in the scratch
directory (which also takes the sets while they wait for the report's totals), and prints
their peak resident memory (wait4's ru_maxrss), their ratio, their wall times and the
report's size. The reports of both builds must be the same but for the elapsed time.

    bench/cuts_memory.py BEFORE/varnak-tools AFTER/varnak-tools [--links 1000 2000]
                         [--format json] [--scratch /tmp]

The ring of 2000 links writes a report of about 5 GB (twice, once per build) and takes
minutes; the scratch files are removed at the end.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def measured_run(command):
    """Wall seconds and peak resident memory in bytes of one run of `command`."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.monotonic() - start
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit("%s failed with %d: %s" % (command[0], code, error))
    return seconds, usage.ru_maxrss * 1024  # ru_maxrss is in KiB on Linux


def same_but_elapsed(first, second):
    """Whether two reports are the same, byte for byte, but for their elapsed time, the one
    value that differs by run; read in pieces, as they may be larger than memory."""
    piece = 1 << 20
    with open(first, "rb") as one, open(second, "rb") as other:
        heads = []
        for report in (one, other):
            head = report.read(4096)
            head = head[:head.rfind(b"\n") + 1]
            report.seek(len(head))
            head = re.sub(rb"(elapsed[^0-9\n]*)[0-9.]+", rb"\1", head, count=1)
            heads.append(re.sub(rb"[0-9]+\.[0-9]+ s\n", b" s\n", head, count=1))
        if heads[0] != heads[1]:
            return False
        while True:
            a, b = one.read(piece), other.read(piece)
            if a != b:
                return False
            if not a:
                return True


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("before", help="the varnak-tools executable to compare against")
    parser.add_argument("after", help="the varnak-tools executable measured")
    parser.add_argument("--links", type=int, nargs="+", default=[1000, 2000])
    parser.add_argument("--format", default="json", choices=["text", "csv", "json"])
    parser.add_argument("--scratch", default=tempfile.gettempdir())
    args = parser.parse_args()
    for program in (args.before, args.after):
        if not os.access(program, os.X_OK):
            sys.exit("%s is not an executable" % program)

    print("| links | minimal cut sets | report (MB) | before peak (MB) | after peak (MB) "
          "| before / after | before (s) | after (s) |")
    print("|---|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory(dir=args.scratch, prefix="varnak-cuts-memory-") as scratch:
        instance = os.path.join(scratch, "ring.txt")
        reports = {name: os.path.join(scratch, name + "." + args.format)
                   for name in ("before", "after")}
        for links in args.links:
            with open(instance, "w") as out:
                subprocess.run([sys.executable,
                                os.path.join(SOURCE, "scripts", "make_ring_instance.py"),
                                "--vertices", str(links), "--edges", str(links), "--srlgs",
                                str(links), "--shared-fraction", "0"], stdout=out, check=True)
            measured = {}
            for name, program in (("before", args.before), ("after", args.after)):
                measured[name] = measured_run([program, "cuts", "--graph", instance,
                                               "--max-size", "2", "--format", args.format,
                                               "--report", reports[name]])
            if not same_but_elapsed(reports["before"], reports["after"]):
                sys.exit("the reports of the ring of %d links differ" % links)
            size = os.path.getsize(reports["after"])
            for report in reports.values():
                os.remove(report)
            (before_seconds, before_peak), (after_seconds, after_peak) = (
                measured["before"], measured["after"])
            print("| %d | {:,} | %.0f | %.1f | %.1f | %.0f | %.1f | %.1f |".format(
                links * (links - 1) // 2) % (links, size / 1e6, before_peak / 1e6,
                                             after_peak / 1e6, before_peak / after_peak,
                                             before_seconds, after_seconds))
            sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
