#!/usr/bin/env python3
"""Prints, side by side from one run, what drawing the orders costs against the plain
shuffle loop (BM_PlainShuffle: one step after the other, the draw floor) on the generated
`large` and `dense` instances: a whole sample of the estimator on one thread (BM_Fast),
the estimator's drawing alone (BM_OrdersAloneFast), and two threads against one on
`dense` at N = 400,000 (BM_SharedOutShort), beside the targets. The cases are taken in
turn, one repetition of each at a time, so that a slow spell of a busy machine falls on
all of them alike; one-thread cases compare CPU time, the threads wall time; medians of
the repetitions' ratios.

    bench/draw_ratios.py [build/bench/bench/varnak_bench] [--repetitions 15] [--min-time 0.05]
"""
import argparse
import json
import statistics
import subprocess
import sys

SHAPES = {2: "large (300, 600, 400)", 3: "dense (300, 1500, 400)"}
WHOLE_SAMPLE_TARGET = 1.0
ORDERS_ALONE_TARGET = 0.6
TWO_THREADS_TARGET = 1.8  # 90% of what two cores give


def one_repetition(bench, min_time):
    output = subprocess.run(
        [bench, "--benchmark_filter=BM_(Fast|OrdersAloneFast|PlainShuffle)/[23]|"
         "BM_SharedOutShort", "--benchmark_format=json",
         "--benchmark_min_time=%g" % min_time],
        check=True, capture_output=True, text=True).stdout
    times = {}
    for entry in json.loads(output)["benchmarks"]:
        name = entry["run_name"].replace("/process_time", "").replace("/real_time", "")
        times[name] = entry
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench", nargs="?", default="build/bench/bench/varnak_bench")
    parser.add_argument("--repetitions", type=int, default=15)
    parser.add_argument("--min-time", type=float, default=0.05,
                        help="seconds of each case a repetition; short, so that the cases "
                             "of a repetition run close together")
    args = parser.parse_args()
    runs = [one_repetition(args.bench, args.min_time) for _ in range(args.repetitions)]

    def ratio(numerator, denominator, field="cpu_time"):
        return statistics.median(run[numerator][field] / run[denominator][field] for run in runs)

    def per_sample_us(name):
        # 20,000 samples an iteration, times in ms.
        return statistics.median(run[name]["cpu_time"] for run in runs) / 20000 * 1000

    all_met = True
    print("| instance | plain loop us/sample | whole sample / plain loop | orders alone / plain "
          "loop |")
    print("|---|---|---|---|")
    for shape, name in SHAPES.items():
        whole = ratio("BM_Fast/%d" % shape, "BM_PlainShuffle/%d" % shape)
        orders = ratio("BM_OrdersAloneFast/%d" % shape, "BM_PlainShuffle/%d" % shape)
        all_met &= whole <= WHOLE_SAMPLE_TARGET and orders <= ORDERS_ALONE_TARGET
        print("| %s | %.2f | %.2fx (target %.1fx %s) | %.2fx (target %.1fx %s) |" % (
            name, per_sample_us("BM_PlainShuffle/%d" % shape), whole, WHOLE_SAMPLE_TARGET,
            "met" if whole <= WHOLE_SAMPLE_TARGET else "MISSED", orders, ORDERS_ALONE_TARGET,
            "met" if orders <= ORDERS_ALONE_TARGET else "MISSED"))
    print()
    two = ratio("BM_SharedOutShort/3/1", "BM_SharedOutShort/3/2", "real_time")
    cpu = ratio("BM_SharedOutShort/3/2", "BM_SharedOutShort/3/1")
    all_met &= two >= TWO_THREADS_TARGET
    print("dense, N = 400,000: two threads run %.2fx as fast as one (target at least %.1fx %s), "
          "with %.3f times the CPU time" % (two, TWO_THREADS_TARGET,
                                            "met" if two >= TWO_THREADS_TARGET else "MISSED", cpu))
    print("all targets met" if all_met else "some targets missed")
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
