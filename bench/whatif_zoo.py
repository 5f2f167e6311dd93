#!/usr/bin/env python3
"""What-if on a Topology Zoo network: every SRLG hardened and 20 added links, timed.

Usage:
    python3 bench/whatif_zoo.py VARNAK_TOOLS PACKAGE_DIR NETWORK.graphml [--p P] [--plan K]
        [--links L] [--seed SEED] [--remove R] [--n N] [--threads T] [--pairwise]

Converts NETWORK.graphml with the built Python package of PACKAGE_DIR (BUILD/python): its
largest connected component, one SRLG per link and sector ducts. Then it draws L links
between distinct vertex pairs not drawn before (from --seed), each in a new SRLG of its own.
It runs `varnak-tools whatif --harden all --add-links` with a greedy plan of K steps, and
prints the candidates, the elapsed time and the best three changes. --remove R adds the
removal of links 1..R as candidates; --n N weighs every change on N common samples (seed 1)
instead of exactly, on --threads T; --pairwise weighs the share of vertex pairs connected.
The Internet Topology Zoo (http://www.topology-zoo.org/) is licensed CC BY 4.0.
"""

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tools")
    parser.add_argument("package")
    parser.add_argument("graphml")
    parser.add_argument("--p", default="0.99")
    parser.add_argument("--plan", type=int, default=3)
    parser.add_argument("--links", type=int, default=20)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--remove", type=int, default=0)
    parser.add_argument("--n", type=int)
    parser.add_argument("--threads", type=int)
    parser.add_argument("--pairwise", action="store_true")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        instance = os.path.join(scratch, "network.txt")
        subprocess.run([sys.executable, "-m", "varnak", "convert", args.graphml,
                        "--largest-component", "-o", instance], check=True,
                       env=dict(os.environ, PYTHONPATH=args.package), capture_output=True)
        with open(instance) as file:
            header = {line.split(":")[0]: line.split(":")[1].strip()
                      for line in file if line[:5] in ("VNUM:", "ENUM:", "SRLGN")}
        vertices = int(header["VNUM"])
        draw = random.Random(args.seed)
        pairs = set()
        while len(pairs) < min(args.links, vertices * (vertices - 1) // 2):
            pairs.add(tuple(sorted(draw.sample(range(1, vertices + 1), 2))))
        links = os.path.join(scratch, "links.txt")
        with open(links, "w") as file:
            file.writelines(f"{u},{v}\n" for u, v in sorted(pairs))
        command = [args.tools, "whatif", "--graph", instance, "--p", args.p, "--harden", "all",
                   "--add-links", links, "--plan", str(args.plan), "--top", "3",
                   "--format", "json"]
        if args.remove > 0:
            command += ["--remove-links", ",".join(str(i) for i in range(1, args.remove + 1))]
        if args.n is not None:
            command += ["--N", str(args.n), "--seed", "1"]
        if args.threads is not None:
            command += ["--threads", str(args.threads)]
        if args.pairwise:
            command.append("--pairwise")
        start = time.monotonic()
        result = subprocess.run(command, capture_output=True, text=True)
        seconds = time.monotonic() - start
        if result.returncode != 0:
            sys.exit(result.stderr.strip())
        report = json.loads(result.stdout)
    method = "exact" if report["N"] is None else f"sampled on N = {report['N']}"
    print(f"{os.path.basename(args.graphml)}: {header['ENUM']} links, {header['SRLGNUM']} SRLGs, "
          f"{report['candidate_count']} candidates, plan of {len(report['plan'])} steps, "
          f"{report['objective']}, {method}, {seconds:.2f} s")
    for candidate in report["candidates"]:
        print(f"  {candidate['rank']}. {candidate['change']} srlg={candidate['srlg']} "
              f"ends={candidate['ends']} gain {candidate['gain']:.6g}")


if __name__ == "__main__":
    main()
