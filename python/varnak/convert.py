"""Topology file + SRLG generators -> Varnak instance file (python3 -m varnak convert)."""

import argparse
import math
import sys

from . import srlgs as generators
from . import states as failure_states
from .instance import VarnakError, printable, quoted
from .topology import READERS, ZOO_CITATION, read_topology

SRLG_KINDS = ("link", "node", "duct", "disk", "grid", "csv", "file", "states")
DEFAULT_KINDS = "link,duct"
ZOO_FORMATS = ("graphml", "gml")
FORMAT_NAMES = {"graphml": "Topology Zoo GraphML", "gml": "Topology Zoo GML",
                "sndlib": "SNDlib native", "sndlib-xml": "SNDlib XML",
                "lgf": "LEMON graph format"}


def parse_kinds(text):
    kinds = [kind.strip() for kind in text.split(",") if kind.strip()]
    for kind in kinds:
        if kind not in SRLG_KINDS:
            raise ValueError(f"SRLG kind {quoted(kind)} is unknown; expected some of "
                             f"{', '.join(SRLG_KINDS)}")
    if not kinds:
        raise ValueError("no SRLG kind given; expected some of " + ", ".join(SRLG_KINDS))
    return kinds


def build_srlgs(topology, kinds, sector=20.0, radius_km=None, spacing_km=None, csv_path=None,
                states=None):
    """The SRLGs of each kind in turn, as (kind, members, description): numbered 1, 2, ...
    in this order. "file" is the SRLGs that the topology file lists itself (LGF); "states"
    those of `states`, the failure states read from a file (states.read_failure_states)."""
    groups = []
    for kind in kinds:
        if kind == "link":
            made = generators.one_per_link(topology)
        elif kind == "node":
            made = generators.one_per_node(topology)
        elif kind == "duct":
            made = generators.ducts(topology, sector)
        elif kind in ("disk", "grid"):
            if radius_km is None:
                raise ValueError(f"SRLG kind {kind} needs a radius (--radius KM)")
            made = (generators.disks_around_nodes(topology, radius_km) if kind == "disk"
                    else generators.disks_on_grid(topology, radius_km, spacing_km))
        elif kind == "csv":
            if csv_path is None:
                raise ValueError("SRLG kind csv needs a file (--csv FILE)")
            made = generators.from_csv(topology, csv_path)
        elif kind == "states":
            if states is None:
                raise ValueError("SRLG kind states needs a file (--failure-states FILE)")
            made = failure_states.srlgs_of_states(*states)
        else:
            made = topology.srlgs
        groups.extend((kind, tuple(members), description) for members, description in made)
    return groups


def instance_comments(topology, groups, kind_of_file, converted_by):
    """Comment lines that credit the source and name every vertex and SRLG, printable: the
    names come from the file, and a comment must not move the cursor of a terminal that
    shows the instance."""
    nodes, links = topology.nodes, topology.links
    vertex_count, edge_count = len(nodes), len(links)
    lines = []
    if kind_of_file in ZOO_FORMATS:
        lines.append(f"Derived from the Internet Topology Zoo, {topology.name} "
                     f"({topology.source}), CC BY 4.0.")
        lines.append(ZOO_CITATION)
    else:
        lines.append(f"Converted from {topology.source} ({FORMAT_NAMES[kind_of_file]}).")
    lines.append(f"Converted by {converted_by}: vertices 1..{vertex_count} in node order, "
                 f"edges 1..{edge_count} in link order"
                 + (f", {topology.self_loops} self-loop(s) dropped." if topology.self_loops
                    else "."))
    lines.extend(f"{note}." for note in topology.notes)
    without = [str(i) for i, node in enumerate(nodes, start=1) if node.coords is None]
    if without:
        lines.append("Vertices without coordinates (in no duct, disk or grid SRLG): "
                     f"{', '.join(without)}.")
    lines.append("Vertices: " + ", ".join(f"{i} {node.label}"
                                          for i, node in enumerate(nodes, start=1)))
    number = 1
    index = 0
    while index < len(groups):
        kind = groups[index][0]
        if kind == "link":
            last = number + edge_count - 1
            if number == 1:
                lines.append(f"SRLG k (k = 1..{edge_count}): link k alone, written with a "
                             "trailing comma.")
            else:
                lines.append(f"SRLG k (k = {number}..{last}): link k - {number - 1} alone, "
                             "written with a trailing comma.")
            number, index = last + 1, index + edge_count
            continue
        _, members, description = groups[index]
        ends = "; ".join(f"{m} {nodes[links[m - 1][0]].label}-{nodes[links[m - 1][1]].label}"
                         for m in members)
        lines.append(f"SRLG {number}: {description}: links {ends}")
        number, index = number + 1, index + 1
    return [printable(line) for line in lines]


GEOMETRIC_KINDS = ("duct", "disk", "grid")


def conversion_notes(topology, kinds, groups):
    """What the conversion could not do or left out, for its summary line: the SRLGs of
    each kind, a kind that gave none, vertices that no geometric SRLG can hold, self-loops
    dropped and the topology's own notes (a component left out, positions off the globe)."""
    made = {kind: 0 for kind in kinds}
    for kind, _, _ in groups:
        made[kind] += 1
    notes = [", ".join(f"{count} {kind}" for kind, count in made.items())]
    notes += [f"no {kind} SRLG" + (" (no vertex has coordinates)"
                                   if kind in GEOMETRIC_KINDS and
                                   all(node.coords is None for node in topology.nodes)
                                   else "")
              for kind, count in made.items() if count == 0]
    without = sum(node.coords is None for node in topology.nodes)
    if without and any(kind in GEOMETRIC_KINDS for kind in kinds) and \
            without < len(topology.nodes):
        notes.append(f"{without} vertices without coordinates, in no "
                     + " or ".join(kind for kind in kinds if kind in GEOMETRIC_KINDS))
    if topology.self_loops:
        notes.append(f"{topology.self_loops} self-loop(s) dropped")
    notes += topology.notes
    return notes


def convert(path, kinds=DEFAULT_KINDS, file_format=None, sector=20.0, radius_km=None,
            spacing_km=None, csv_path=None, largest_component=False, drop_isolated=False,
            converted_by="python3 -m varnak convert", states_path=None, cut_rate=None,
            disk_rate=None, duct_km=generators.DEFAULT_DUCT_KM):
    """Reads a topology file and returns the Instance, its SRLGs made by `kinds` (a comma
    list of link, node, duct, disk, grid, csv, file, states). The graph must be connected
    with every link up; largest_component keeps its largest part, drop_isolated drops nodes
    without links. states_path is the file of failure states with probabilities for the
    kind states; the instance's exclusive_reliability is then R with the states mutually
    exclusive (every vertex a terminal). With states, cut_rate (cuts per km, for links and
    ducts duct_km long) or disk_rate (events per km², for disks), the instance's
    srlg_up_probabilities gives each SRLG's probability of being up, as independent SRLGs
    (srlgs.up_probabilities), None for an SRLG that none of them gives one."""
    if isinstance(kinds, str):
        kinds = parse_kinds(kinds)
    file_format = file_format or None
    topology = read_topology(path, file_format)
    kind_of_file = file_format or _guessed(path)
    if drop_isolated:
        topology = topology.without_isolated_nodes()
    if largest_component:
        topology = topology.largest_component()
    if not topology.links or not topology.is_connected():
        parts = len(topology.components())
        raise VarnakError(f"{printable(path)}: the graph is not connected with all links up "
                          f"({parts} components); keep its largest with --largest-component",
                          str(path))
    states = None
    if "states" in kinds and states_path is not None:
        states = (failure_states.read_failure_states(states_path, topology), states_path)
    groups = build_srlgs(topology, kinds, sector, radius_km, spacing_km, csv_path, states)
    if not groups:
        raise VarnakError(f"{printable(path)}: the SRLG kinds {','.join(kinds)} give no SRLG",
                          str(path))
    comments = instance_comments(topology, groups, kind_of_file, converted_by)
    instance = topology.to_instance([(members, d) for _, members, d in groups], comments)
    instance.conversion_notes = conversion_notes(topology, kinds, groups)
    if states is not None or cut_rate is not None or disk_rate is not None:
        for rate, name in ((cut_rate, "cut rate"), (disk_rate, "disk rate")):
            if rate is not None and not 0.0 <= rate < math.inf:
                raise ValueError(f"the {name} is {rate}; expected a number of 0 or more")
        from_states = iter(failure_states.up_probabilities(states[0]) if states else [])
        geometric = generators.up_probabilities(topology, groups, cut_rate, disk_rate, duct_km,
                                                radius_km)
        instance.srlg_up_probabilities = [next(from_states) if kind == "states" else p
                                          for (kind, _, _), p in zip(groups, geometric)]
    if states is not None:
        instance.exclusive_reliability = failure_states.exclusive_reliability(instance,
                                                                              states[0])
    return instance


def read_network(path, srlgs=DEFAULT_KINDS, radius_km=None, sector=20.0, file_format=None,
                 largest_component=True):
    """The shortest road from a topology file (Zoo GraphML or GML, SNDlib, LGF) to an
    Instance: its largest connected part, with the SRLGs of `srlgs` (a comma list of link,
    node, duct, disk, grid, file; disks need radius_km), named by the file's labels, as
    `python3 -m varnak convert` writes it. Refusals raise VarnakError or ValueError."""
    return convert(path, srlgs, file_format, sector, radius_km,
                   largest_component=largest_component, converted_by="varnak.read_network")


def _guessed(path):
    from .topology import guess_format
    return guess_format(path)


def add_arguments(parser):
    parser.add_argument("input", help="topology file: Zoo GraphML or GML, SNDlib native or "
                                      "XML, or LGF")
    parser.add_argument("--format", choices=sorted(READERS), default=None,
                        help="the input's format (default: from its name or first bytes)")
    parser.add_argument("--srlgs", default=DEFAULT_KINDS,
                        help="comma list of SRLG kinds, numbered in this order: link (one per "
                             "link), node (all links at a node), duct (links leaving a node "
                             "within --sector degrees), disk (links within --radius km of a "
                             "node), grid (disks on a grid --grid-spacing km apart), csv "
                             "(from --csv), file (listed by the input, LGF), states (the "
                             "failure states of --failure-states) "
                             f"(default {DEFAULT_KINDS})")
    parser.add_argument("--sector", type=float, default=20.0,
                        help="duct sector width in degrees (default 20)")
    parser.add_argument("--radius", type=float, help="disk radius in km for disk and grid")
    parser.add_argument("--grid-spacing", type=float,
                        help="distance in km between grid centres (default: the radius)")
    parser.add_argument("--csv", help="CSV file of SRLGs: columns srlg and link, or srlg, "
                                      "source and target")
    parser.add_argument("--failure-states",
                        help="XML file of failure states with probabilities (the published "
                             "probabilistic SRLGs) for the kind states, on a GML input")
    parser.add_argument("--probabilities",
                        help="also write each SRLG's probability of being up to this file, "
                             "as reliability --srlg-p reads it: from --failure-states, "
                             "--cut-rate and --disk-rate")
    parser.add_argument("--cut-rate", type=float,
                        help="cuts per km: a link SRLG is up with exp(-rate x its length), a "
                             "duct with exp(-rate x --duct-km)")
    parser.add_argument("--duct-km", type=float, default=generators.DEFAULT_DUCT_KM,
                        help="the stretch a duct's links share, in km (default "
                             f"{generators.DEFAULT_DUCT_KM:g})")
    parser.add_argument("--disk-rate", type=float,
                        help="events per km²: a disk SRLG is up with exp(-rate x its area)")
    parser.add_argument("--largest-component", action="store_true",
                        help="keep the largest connected part of a disconnected graph")
    parser.add_argument("--drop-isolated", action="store_true",
                        help="drop nodes without links")
    parser.add_argument("-o", "--output", help="instance file to write (default: standard "
                                               "output)")


def write_text(text, output):
    """Writes to the file, or to standard output; a write that fails is reported."""
    if output:
        try:
            with open(output, "w", encoding="utf-8", newline="\n") as out:
                out.write(text)
        except OSError as error:
            # A failed flush at close names no file.
            raise OSError(error.errno, error.strerror, output) from None
    else:
        sys.stdout.write(text)
        sys.stdout.flush()


def run(args, argv_text):
    instance = convert(args.input, args.srlgs, args.format, args.sector, args.radius,
                       args.grid_spacing, args.csv, args.largest_component,
                       args.drop_isolated, converted_by=f"python3 -m varnak convert {argv_text}",
                       states_path=args.failure_states, cut_rate=args.cut_rate,
                       disk_rate=args.disk_rate, duct_km=args.duct_km)
    probabilities = getattr(instance, "srlg_up_probabilities", None)
    if args.probabilities and (probabilities is None or None in probabilities):
        srlg = 1 if probabilities is None else probabilities.index(None) + 1
        raise ValueError(f"--probabilities needs a probability for every SRLG, and SRLG {srlg} "
                         "has none: links and ducts get theirs from --cut-rate, disks from "
                         "--disk-rate, failure states from --failure-states; other kinds have "
                         "none")
    write_text(instance.to_text(), args.output)
    notes = instance.conversion_notes
    summary = (f"{instance.vertex_count} vertices, {instance.edge_count} edges, "
               f"{instance.srlg_count} SRLGs ({notes[0]})"
               + (f" written to {printable(args.output)}" if args.output else "")
               + "".join(f"; {printable(note)}" for note in notes[1:]))
    if args.probabilities:
        failure_states.write_probabilities(probabilities, args.probabilities)
        summary += (f"; each SRLG's probability of being up written to "
                    f"{printable(args.probabilities)}")
    if getattr(instance, "exclusive_reliability", None) is not None:
        summary += (f"; with the failure states mutually exclusive, R = "
                    f"{instance.exclusive_reliability:.12g}")
    print(summary, file=sys.stderr)


def zoo_to_instance_main(argv=None):
    """The command line of scripts/zoo_to_instance.py: one Zoo GraphML file, SRLGs one per
    link plus sector ducts, output as that script always wrote it."""
    parser = argparse.ArgumentParser(
        description="Convert an Internet Topology Zoo GraphML file to a Varnak instance file.")
    parser.add_argument("graphml", help="Zoo GraphML file, e.g. Abilene.graphml")
    parser.add_argument("--sector", type=float, default=20.0,
                        help="width in degrees of the sector in which links leaving a "
                             "node share a duct (default 20)")
    parser.add_argument("-o", "--output", help="instance file to write (default: stdout)")
    args = parser.parse_args(argv)
    try:
        topology = read_topology(args.graphml, "graphml")
        if not topology.links or not topology.is_connected():
            sys.exit(f"error: {printable(args.graphml)}: the graph is not connected with all "
                     "links up")
        groups = build_srlgs(topology, ["link", "duct"], args.sector)
        comments = instance_comments(
            topology, groups, "graphml",
            f"scripts/zoo_to_instance.py --sector {args.sector:g}")
        instance = topology.to_instance([(m, d) for _, m, d in groups], comments)
        write_text(instance.to_text(), args.output)
    except (VarnakError, ValueError) as error:
        sys.exit(f"error: {printable(str(error))}")
    except OSError as error:
        sys.exit(f"error: {printable(args.output or 'standard output')}: {error.strerror}")
    return 0

