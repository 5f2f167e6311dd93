"""python3 -m varnak report: its options, and the run, which alone needs NumPy and
matplotlib, so that `python3 -m varnak convert` works without them."""

import re

from .convert import DEFAULT_KINDS

DEFAULT_P = (0.9, 0.99, 0.999)
DEFAULT_RANK_AT = 0.99
DEFAULT_N = 100000
DEFAULT_SEED = 1
DEFAULT_TOP = 15
DEFAULT_CUT_SIZE = 2


def parse_p(text, option):
    """A comma list of availabilities, as --p gives them."""
    try:
        return [float(item) for item in text.split(",")]
    except ValueError:
        raise ValueError(f"{option} is {text!r}; expected a comma list of numbers from 0 "
                         "to 1, such as 0.9,0.99") from None


def add_arguments(parser):
    parser.add_argument("source", help="an instance file, a topology file (Zoo GraphML or "
                                       "GML, SNDlib, LGF) or a result file (Varnak XML, an "
                                       "estimate or exact report in JSON or CSV)")
    parser.add_argument("-o", "--output", required=True, help="the HTML file to write")
    parser.add_argument("--p", default=",".join(map(str, DEFAULT_P)),
                        help="availabilities of each SRLG at which R is given, a comma list "
                             "(default 0.9,0.99,0.999)")
    parser.add_argument("--rank-at", type=float, default=DEFAULT_RANK_AT,
                        help="availability at which SRLGs are ranked (default 0.99)")
    parser.add_argument("--N", type=int, help="estimate from this many samples (default: "
                                              "exact where quick, else 100000)")
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED,
                        help="seed of the estimate (default 1)")
    parser.add_argument("--top", type=int, default=DEFAULT_TOP,
                        help="SRLGs in the ranking, 0 for all (default 15)")
    parser.add_argument("--topology", help="the topology file the instance was converted "
                                           "from, for the map's coordinates")
    parser.add_argument("--instance", help="for a result file: the instance it was run on, "
                                           "for the map and cut sets")
    parser.add_argument("--terminals", help="vertices that must be connected: a comma list "
                                            "of ids or names (default every vertex)")
    parser.add_argument("--pairwise", action="store_true",
                        help="also the share of terminal pairs connected")
    parser.add_argument("--cuts", type=int, default=DEFAULT_CUT_SIZE,
                        help="list minimal cut sets of up to this many SRLGs, 0 for none "
                             "(default 2)")
    parser.add_argument("--plan", type=int,
                        help="add a greedy plan of this many SRLGs to harden")
    parser.add_argument("--srlgs", default=DEFAULT_KINDS,
                        help="for a topology file: the SRLG kinds, as convert --srlgs "
                             f"(default {DEFAULT_KINDS})")
    parser.add_argument("--radius", type=float, help="for a topology file: disk radius in km")


def _terminal_items(text):
    if text is None:
        return None
    return [int(item) if re.fullmatch(r"\d+", item.strip()) else item.strip()
            for item in text.split(",") if item.strip()]


def run(args):
    for value, option, low in ((args.N, "--N", 1), (args.top, "--top", 0),
                               (args.cuts, "--cuts", 0), (args.plan, "--plan", 1)):
        if value is not None and value < low:
            raise ValueError(f"{option} is {value}; expected a whole number of {low} or more")
    from .html_report import is_result_file, report
    p = parse_p(args.p, "--p")
    if args.N is not None and is_result_file(args.source):
        raise ValueError("--N is for an instance or a topology; a result file holds its "
                         "values already")
    report(args.source, args.output, p=p, rank_at=args.rank_at,
           n=args.N, seed=args.seed, top=args.top, topology=args.topology,
           instance=args.instance, terminals=_terminal_items(args.terminals),
           pairwise=args.pairwise, cut_size=args.cuts, plan=args.plan, srlgs=args.srlgs,
           radius_km=args.radius)
