"""python3 -m varnak convert|plot|report: topology files to instance files, results to
figures, and a network's reliability to one HTML page."""

import argparse
import os
import shlex
import sys

from .instance import VarnakError, printable


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    parser = argparse.ArgumentParser(
        prog="python3 -m varnak",
        description="Varnak's Python tools: convert topologies into instance files with "
                    "SRLGs, plot results, and report a network's reliability in one page.")
    commands = parser.add_subparsers(dest="command", required=True)
    from . import convert, plot_command, report_command
    convert_parser = commands.add_parser(
        "convert", help="a topology file (Zoo GraphML/GML, SNDlib, LGF) to an instance file",
        description="Reads a topology and writes a Varnak instance file whose SRLGs come from "
                    "the generators named by --srlgs.")
    convert.add_arguments(convert_parser)
    plot_parser = commands.add_parser(
        "plot", help="a result (Varnak XML, varnak-tools estimate or exact JSON or CSV) to a figure",
        description="Draws one figure of a result file into a PNG, SVG or PDF file.")
    plot_command.add_arguments(plot_parser)
    report_parser = commands.add_parser(
        "report", help="an instance, topology or result to one self-contained HTML page",
        description="Writes one HTML page, with nothing to load, of a network's reliability: "
                    "its facts, a map, R at the asked availabilities, the SRLGs ranked by "
                    "importance, cut sets, a what-if plan when asked, and the figures. An "
                    "instance's spectra are exact where quick, else estimated.")
    report_command.add_arguments(report_parser)
    args = parser.parse_args(argv)
    try:
        if args.command == "convert":
            convert.run(args, " ".join(shlex.quote(a) for a in argv[1:]))
        elif args.command == "plot":
            plot_command.run(args)
        else:
            report_command.run(args)
    except (VarnakError, ValueError) as error:
        # Printable again: a message that quotes an argument, or a library's, may hold
        # control characters still; escaping twice leaves a message as it is.
        print(f"varnak {args.command}: {printable(str(error))}", file=sys.stderr)
        return 1
    except OSError as error:
        where = error.filename or "standard output"
        print(f"varnak {args.command}: {printable(where)}: {error.strerror}", file=sys.stderr)
        if where == "standard output":
            # The interpreter flushes standard output once more on its way out; with the
            # stream lost that would only repeat the failure.
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
