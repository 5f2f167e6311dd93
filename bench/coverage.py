#!/usr/bin/env python3
"""How often each printed 95% interval holds the exact value, over many seeds.

    python3 bench/coverage.py [VARNAK_TOOLS] [--seeds 400] [--workers 2]

Every estimate is a run of varnak-tools (estimate, or reliability with --N) with its own
--seed on a small network: the shipped ring4 and Abilene, and small ring networks made
here from fixed seeds, and Abilene with three terminals. Their exact values come from `varnak-tools exact` and
`reliability --exact`. Sample sizes are small on purpose (20, 200 and 2000), where small
counts and rare samples test an interval most.

For each kind of interval the table gives the share of figures it held (with that
share's own 95% Clopper-Pearson interval), beside the nominal 95%, and the number of
figures and runs; the lowest network and sample size is named. Figures whose exact value
is 0 or 1 are left out: their counts are then 0 or N in every run and the interval holds
them by construction. The entries of one run are not independent, so the interval of a
pooled share is narrower than it should be; the DKW band counts one figure a run.
"""

import argparse
import concurrent.futures
import json
import math
import os
import random
import subprocess
import sys
import tempfile

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLE_SIZES = [20, 200, 2000]
POINTS = [0.5, 0.9, 0.99]
RANK_AT = 0.9
TAIL_DEPTH = 2


def ring_network(vertices, edges, srlgs, seed):
    """A ring with chords; each edge in one SRLG, every fifth also in the next one, a
    few edges in none (up from the start)."""
    rng = random.Random(seed)
    pairs = [(v, v % vertices + 1) for v in range(1, vertices + 1)]
    while len(pairs) < edges:
        a = rng.randint(1, vertices)
        b = (a + rng.randint(2, 3) - 1) % vertices + 1
        if a != b and (a, b) not in pairs and (b, a) not in pairs:
            pairs.append((a, b))
    members = {s: [] for s in range(1, srlgs + 1)}
    for edge in range(1, edges + 1):
        if rng.random() < 0.1:
            continue
        own = rng.randint(1, srlgs)
        members[own].append(edge)
        if rng.random() < 0.2:
            members[own % srlgs + 1].append(edge)
    lines = ["VNUM:%d" % vertices, "ENUM:%d" % edges, "SRLGNUM:%d" % srlgs]
    lines += ["E:%d:%d,%d" % (i + 1, a, b) for i, (a, b) in enumerate(pairs)]
    for s in range(1, srlgs + 1):
        listed = sorted(set(members[s])) or [1]
        lines.append("SRLG:%d:%s" % (s, ",".join(map(str, listed)) + ("," if len(listed) == 1 else "")))
    return "\n".join(lines) + "\n"


def tools_json(tools, arguments):
    output = subprocess.run([tools] + arguments + ["--format", "json"], check=True,
                            capture_output=True, text=True).stdout
    return json.loads(output)


def exact_values(tools, graph, terminals):
    spectra = tools_json(tools, ["exact", "--graph", graph, "--pairwise"] + terminals)
    curve = tools_json(tools, ["reliability", "--graph", graph, "--exact"] + terminals + ["--p",
                               ",".join(map(str, POINTS)), "--rank-at", str(RANK_AT),
                               "--top", "0"])
    return {
        "spectrum": spectra["spectrum"],
        "pairwise": spectra["pairwise"],
        "R": [point["R"] for point in curve["reliability"]],
        "importance": {entry["srlg"]: entry["importance"]
                       for entry in curve["importance"]["ranking"]},
        # Where the exact tail reaches every k >= 1, --tail-exact leaves nothing sampled.
        "tail_samples": curve["srlg_count"] - TAIL_DEPTH > 1,
    }


def one_run(tools, graph, terminals, samples, seed):
    common = ["--graph", graph, "--N", str(samples), "--seed", str(seed), "--threads",
              "1"] + terminals
    points = ["--p", ",".join(map(str, POINTS))]
    estimate = tools_json(tools, ["estimate", "--pairwise"] + common)
    curve = tools_json(tools, ["reliability"] + common + points +
                       ["--rank-at", str(RANK_AT), "--top", "0"])
    # --tail-exact counts the failures that cut any vertex off: not with terminals.
    tail = None if terminals else tools_json(
        tools, ["reliability"] + common + points + ["--tail-exact", str(TAIL_DEPTH),
                                                    "--rank-at", str(RANK_AT), "--top", "0"])
    return estimate, curve, tail


def holds(low, high, value):
    return low <= value <= high


def at_an_end(value):
    return value == 0.0 or value == 1.0


def figures_of(exact, run):
    """(kind, held) for every figure of one run."""
    estimate, curve, tail = run
    figures = []
    band_holds = True
    for k, truth in enumerate(exact["spectrum"]):
        band_holds &= holds(estimate["band_low"][k], estimate["band_high"][k], truth)
        if not at_an_end(truth):
            figures.append(("spectrum entry (Clopper-Pearson)",
                            holds(estimate["wilson_low"][k], estimate["wilson_high"][k], truth)))
    figures.append(("DKW band, all k at once", band_holds))
    for k, truth in enumerate(exact["pairwise"]):
        if not at_an_end(truth):
            figures.append(("pairwise share (Clopper-Pearson of the share)",
                            holds(estimate["pairwise_low"][k], estimate["pairwise_high"][k],
                                  truth)))
    reports = [("R(p=%g)", curve)]
    if tail is not None and exact["tail_samples"]:
        reports.append(("R(p=%g), --tail-exact " + str(TAIL_DEPTH), tail))
    for label, report in reports:
        for point, truth in zip(report["reliability"], exact["R"]):
            if not at_an_end(truth):
                figures.append((label % point["p"], holds(point["R_low"], point["R_high"], truth)))
    for label, report in [("Birnbaum importance at p=%g", curve),
                          ("Birnbaum importance at p=%g, --tail-exact " + str(TAIL_DEPTH),
                           tail if exact["tail_samples"] else None)]:
        for entry in report["importance"]["ranking"] if report is not None else []:
            truth = exact["importance"][entry["srlg"]]
            if not at_an_end(truth):
                figures.append((label % RANK_AT,
                                holds(entry["importance_low"], entry["importance_high"], truth)))
    return figures


def log_binomial(n, k, p):
    if p <= 0.0:
        return 0.0 if k == 0 else -math.inf
    if p >= 1.0:
        return 0.0 if k == n else -math.inf
    return (math.lgamma(n + 1) - math.lgamma(k + 1) - math.lgamma(n - k + 1) +
            k * math.log(p) + (n - k) * math.log1p(-p))


def tail_at_least(n, k, p):
    return sum(math.exp(log_binomial(n, j, p)) for j in range(k, n + 1))


def clopper_pearson(successes, trials):
    def solve(condition):
        low, high = 0.0, 1.0
        for _ in range(60):
            middle = (low + high) / 2
            if condition(middle):
                high = middle
            else:
                low = middle
        return (low + high) / 2
    low = 0.0 if successes == 0 else solve(lambda p: tail_at_least(trials, successes, p) >= 0.025)
    high = 1.0 if successes == trials else \
        solve(lambda p: 1.0 - tail_at_least(trials, successes + 1, p) <= 0.025)
    return low, high


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tools", nargs="?", default="build/release/varnak-tools")
    parser.add_argument("--seeds", type=int, default=400)
    parser.add_argument("--workers", type=int, default=2)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        abilene = os.path.join(REPOSITORY, "examples", "abilene.txt")
        networks = [("ring4 (3 SRLGs)", os.path.join(REPOSITORY, "examples", "ring4.txt"), []),
                    ("Abilene (18 SRLGs)", abilene, []),
                    ("Abilene, terminals 1,4,9", abilene, ["--terminals", "1,4,9"])]
        for seed, (vertices, edges, srlgs) in enumerate([(8, 13, 7), (10, 16, 10), (12, 20, 14)]):
            path = os.path.join(folder, "ring%d.txt" % srlgs)
            with open(path, "w") as file:
                file.write(ring_network(vertices, edges, srlgs, seed + 1))
            networks.append(("ring %d vertices (%d SRLGs)" % (vertices, srlgs), path, []))

        exact = {name: exact_values(args.tools, path, terminals)
                 for name, path, terminals in networks}
        jobs = [(name, path, terminals, samples, seed) for name, path, terminals in networks
                for samples in SAMPLE_SIZES for seed in range(1, args.seeds + 1)]
        tally = {}  # kind -> cell -> [held, figures]
        runs = {}
        # (network, N, srlg) -> [sum, sum of squares, runs] of the importance estimates
        importance_sums = {}
        with concurrent.futures.ThreadPoolExecutor(args.workers) as pool:
            futures = {pool.submit(one_run, args.tools, path, terminals, samples, seed):
                       (name, samples) for name, path, terminals, samples, seed in jobs}
            for future in concurrent.futures.as_completed(futures):
                name, samples = futures[future]
                for kind, held in figures_of(exact[name], future.result()):
                    cell = tally.setdefault(kind, {}).setdefault((name, samples), [0, 0])
                    cell[0] += held
                    cell[1] += 1
                    runs.setdefault(kind, set()).add(id(future))
                for entry in future.result()[1]["importance"]["ranking"]:
                    sums = importance_sums.setdefault((name, samples, entry["srlg"]), [0.0, 0.0, 0])
                    sums[0] += entry["importance"]
                    sums[1] += entry["importance"] ** 2
                    sums[2] += 1

    print("Coverage of the 95%% intervals: %d seeds for each of %d networks and N = %s "
          "(%d runs of each command)" % (args.seeds, len(networks),
                                         ", ".join(map(str, SAMPLE_SIZES)), len(jobs)))
    print()
    print("| interval | coverage | its 95% interval | nominal | figures | runs "
          "| lowest (network, N): coverage |")
    print("|---|---|---|---|---|---|---|")
    for kind, cells in tally.items():
        held = sum(cell[0] for cell in cells.values())
        figures = sum(cell[1] for cell in cells.values())
        low, high = clopper_pearson(held, figures)
        (name, samples), worst = min(cells.items(), key=lambda item: item[1][0] / item[1][1])
        print("| %s | %.3f | [%.3f, %.3f] | 0.95 | %d | %d | %s, %d: %.3f |" % (
            kind, held / figures, low, high, figures, len(runs[kind]), name, samples,
            worst[0] / worst[1]))
    print()
    print_importance_bias(exact, importance_sums)
    sys.stdout.flush()


def print_importance_bias(exact, importance_sums):
    """The mean importance over the seeds against the exact value, for every network, N and
    SRLG whose importance is neither 0 nor 1, as a share of one run's standard deviation:
    the bias an estimate carries next to its own uncertainty. With 400 seeds a share is
    measured to about 0.05 (one standard error)."""
    by_size = {}
    for (name, samples, srlg), (total, squares, count) in importance_sums.items():
        truth = exact[name]["importance"][srlg]
        if at_an_end(truth) or count < 2:
            continue
        mean = total / count
        spread = math.sqrt(max(0.0, squares / count - mean * mean))
        if spread > 0:
            by_size.setdefault(samples, []).append(((mean - truth) / spread, name, srlg, mean,
                                                    truth))
    print("Importance at p=%g: mean over the seeds minus exact, in standard deviations of one "
          "run" % RANK_AT)
    print()
    print("| N | cells | mean | largest | cells beyond 0.1 + 2 x 0.05 | largest at |")
    print("|---|---|---|---|---|---|")
    for samples in sorted(by_size):
        cells = by_size[samples]
        worst = max(cells, key=lambda cell: abs(cell[0]))
        beyond = sum(abs(cell[0]) > 0.2 for cell in cells)
        print("| %d | %d | %+.3f | %+.3f | %d | %s, SRLG %d: %.4g against %.4g |" % (
            samples, len(cells), sum(cell[0] for cell in cells) / len(cells), worst[0], beyond,
            worst[1], worst[2], worst[3], worst[4]))


if __name__ == "__main__":
    main()
