#!/usr/bin/env python3
"""How often the intervals of `reliability --srlg-p --N --importance` hold the exact values
of `reliability --srlg-p --exact`, over many seeds, on one network.

    python3 bench/srlg_p_coverage.py VARNAK_TOOLS INSTANCE [--seeds 40] [--n 1000]
        [--low -5] [--high -3] [--p-seed 5] [--workers 1]

Each SRLG's unavailability is drawn log-uniformly from 10^LOW to 10^HIGH (from --p-seed).
The decision diagram gives the exact 1 - R and every importance once; then each seed's run
gives its estimates and 95% intervals. Printed: the share of runs whose interval of 1 - R
held the exact value, and the mean estimate against it in standard errors over the seeds
(a bias shows as a large z); for the importances, the share of all intervals that held,
the lowest share of any one SRLG (over the SRLGs whose importance is not 0 or 1), and the
largest |z| of an SRLG's mean. The intervals of one run are not independent, so the pooled
share is a summary, not a test; the per-SRLG shares are.
"""

import argparse
import concurrent.futures
import json
import math
import random
import subprocess
import sys
import tempfile
import time


def run_json(tools, args):
    done = subprocess.run([tools, "reliability", *args, "--format", "json", "--top", "0"],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("varnak-tools reliability %s: %s" % (" ".join(args), done.stderr.strip()))
    return json.loads(done.stdout)


def figures(report):
    """1 - R with its interval, and by SRLG its importance with its interval."""
    point = report["reliability"][0]
    unreliability = (point["unreliability"], 1.0 - point["R_high"], 1.0 - point["R_low"])
    importances = {entry["srlg"]: (entry["importance"], entry["importance_low"],
                                   entry["importance_high"])
                   for entry in report["importance"]["ranking"]}
    return unreliability, importances


def z_of(values, truth):
    mean = sum(values) / len(values)
    spread = math.sqrt(sum((v - mean) ** 2 for v in values) / (len(values) - 1))
    return 0.0 if spread == 0.0 else (mean - truth) / (spread / math.sqrt(len(values)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tools")
    parser.add_argument("instance")
    parser.add_argument("--seeds", type=int, default=40)
    parser.add_argument("--n", type=int, default=1000)
    parser.add_argument("--low", type=float, default=-5.0)
    parser.add_argument("--high", type=float, default=-3.0)
    parser.add_argument("--p-seed", type=int, default=5)
    parser.add_argument("--workers", type=int, default=1)
    options = parser.parse_args()

    with open(options.instance) as lines:
        srlg_count = next(int(line.split(":")[1]) for line in lines
                          if line.startswith("SRLGNUM:"))
    draw = random.Random(options.p_seed)
    with tempfile.NamedTemporaryFile("w", suffix="_p.csv", delete=False) as file:
        for srlg in range(1, srlg_count + 1):
            file.write("%d,%.17g\n" % (srlg, 1.0 - 10 ** draw.uniform(options.low,
                                                                       options.high)))
        p_file = file.name
    common = ["--graph", options.instance, "--srlg-p", p_file]
    exact_u, exact_i = figures(run_json(options.tools, [*common, "--exact"]))
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(options.workers) as pool:
        runs = list(pool.map(
            lambda seed: figures(run_json(options.tools, [
                *common, "--N", str(options.n), "--seed", str(seed), "--threads", "1",
                "--importance"])),
            range(1, options.seeds + 1)))
    seconds = (time.monotonic() - start) * options.workers / options.seeds

    held = sum(low <= exact_u[0] <= high for (_, low, high), _ in runs)
    print("%s: %d SRLGs, unavailabilities 10^%g..10^%g, N = %d, %d seeds, %.1f s a run"
          % (options.instance.rsplit("/", 1)[-1], srlg_count, options.low, options.high,
             options.n, options.seeds, seconds))
    print("1 - R exact %.6g; estimates' mean %.6g (z = %+.2f); interval held in %d of %d runs"
          % (exact_u[0], sum(u[0] for u, _ in runs) / len(runs),
             z_of([u[0] for u, _ in runs], exact_u[0]), held, len(runs)))
    pooled_held = pooled = 0
    worst_share, worst_z = (1.0, None), (0.0, None)
    for srlg, (truth, _, _) in exact_i.items():
        values = [importances[srlg] for _, importances in runs]
        srlg_held = sum(low - 1e-12 <= truth <= high + 1e-12 for _, low, high in values)
        pooled_held += srlg_held
        pooled += len(values)
        if 1e-12 < truth < 1.0 - 1e-12:
            worst_share = min(worst_share, (srlg_held / len(values), srlg))
            z = z_of([value for value, _, _ in values], truth)
            worst_z = max(worst_z, (abs(z), srlg))
    print("importance: intervals held %d of %d (%.1f%%); lowest share of one SRLG %.2f "
          "(SRLG %s); largest |z| of an SRLG's mean %.2f (SRLG %s)"
          % (pooled_held, pooled, 100.0 * pooled_held / pooled, worst_share[0],
             worst_share[1], worst_z[0], worst_z[1]))


if __name__ == "__main__":
    main()
