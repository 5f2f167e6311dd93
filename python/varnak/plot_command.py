"""python3 -m varnak plot: its options, and the run, which alone needs NumPy and
matplotlib, so that `python3 -m varnak convert` works without them."""

PLOT_KINDS = ("all", "spectrum", "reliability", "importance", "bim", "pairwise")


def add_arguments(parser):
    parser.add_argument("result", help="a Varnak XML result file or a varnak-tools estimate "
                                       "or exact report (JSON or CSV)")
    parser.add_argument("-o", "--output", required=True, help="figure file, .png, .svg or .pdf")
    parser.add_argument("--kind", choices=PLOT_KINDS, default="all",
                        help="which figure (default: spectrum, reliability, importance "
                             "and bim on one page; pairwise needs a run with --pairwise)")
    parser.add_argument("--rank-at", "--p", dest="rank_at", type=float, default=0.99,
                        help="availability of each SRLG for the importance ranking, as "
                             "varnak-tools reliability --rank-at (default 0.99)")
    parser.add_argument("--dpi", type=int, default=300,
                        help="dots per inch of a PNG (default 300)")
    parser.add_argument("--top", type=int, default=15,
                        help="SRLGs in the importance ranking and rows of the BIM figure, "
                             "0 for all (default 15)")
    parser.add_argument("--free-connected", action="store_true",
                        help="for an XML file: the edges in no SRLG connect the network alone")


def run(args):
    if not 0.0 <= args.rank_at <= 1.0:
        raise ValueError(f"--rank-at is {args.rank_at}; expected a number from 0 to 1")
    if not 10 <= args.dpi <= 2400:
        raise ValueError(f"--dpi is {args.dpi}; expected a whole number from 10 to 2400")
    if args.top < 0:
        raise ValueError(f"--top is {args.top}; expected 0 (all) or more")
    if not args.output.lower().endswith((".png", ".svg", ".pdf")):
        raise ValueError(f"output \"{args.output}\" does not end in .png, .svg or .pdf")
    from . import plots
    result = plots.read_result(args.result)
    free = True if args.free_connected else None
    if args.kind == "all":
        figure = plots.overview(result, args.rank_at, args.top, free)
    elif args.kind == "reliability":
        figure = plots.reliability_curve(result, free_connected=free)
    elif args.kind in ("importance", "bim"):
        figure = plots.FIGURES[args.kind](result, args.rank_at, args.top, free_connected=free)
    else:
        figure = plots.FIGURES[args.kind](result)
    plots.save(figure, args.output, args.dpi)
