"""Failure states with probabilities: the published probabilistic SRLGs of regional
failures, a distribution over states (each a set of links that fail together, with the
probability of that state), read against the GML network they name.

The file is XML: <Failure_State_Distribution> holds <Failure_State> elements, each with a
<Probability>, and an <Edges> text of one line per link, "k:(u:Name, v:Name)": k is the
link's place among the GML file's edges counted from 0, u and v the GML ids of its ends
(the link's own GML id is taken too, where the place names a link with other ends). The
states' probabilities sum to 1, the state without links included.

Two models read the same states. As independent SRLGs, each state with links is an SRLG
that fails, on its own, with the state's probability: the instance and the SRLG
probability file that `convert` writes, for varnak-tools reliability --srlg-p. As
mutually exclusive states, exactly one state happens: R is the sum of the probabilities
of the states whose links leave the network connected, which exclusive_reliability
gives exactly. The two agree to first order in the probabilities and part where two
states at once are about as likely as one."""

import math
import os
import re
from collections import namedtuple

from .instance import printable, quoted
from .topology import _read_xml, _refuse

# One state: its probability, its links (1-based link numbers of the topology), and the
# line of the file it starts on.
FailureState = namedtuple("FailureState", "probability links line")

_EDGE_LINE = re.compile(r"(\d+)\s*:\s*\(\s*([^\s:,()]+)\s*:(.*),\s*([^\s:,()]+)\s*:(.*)\)")

# The states' probabilities may sum to 1 give or take their rounding.
_SUM_SLACK = 1e-6


def read_failure_states(path, topology):
    """The failure states of the XML file at `path`, on `topology` (read from the GML file
    the states name, with its node ids and edge places). Refuses, naming the line and the
    value: a probability that is not a number from 0 to 1, an edge line of another form, a
    link the topology does not have, a <Num> that is not the number of edge lines, and
    probabilities whose sum passes 1."""
    root = _read_xml(path, {"Failure_State": {"Probability": {}, "Num": {}, "Edges": {}}})
    if root.tag != "Failure_State_Distribution":
        _refuse(path, root.line, f"the root element is <{printable(root.tag)}>; expected "
                                 "<Failure_State_Distribution>")
    link_at_place = {place: number for number, place in
                     enumerate(topology.link_positions, start=1) if place is not None}
    link_with_id = {str(link_id): number for number, link_id in
                    enumerate(topology.link_ids, start=1) if link_id is not None}
    states = []
    for element in root.find_all("Failure_State"):
        probability = _probability(element, path)
        links = []
        edges = element.find("Edges")
        lines = [] if edges is None else [line.strip() for line in edges.text.splitlines()]
        first_line = edges.line if edges is not None else element.line
        for offset, text in enumerate(lines):
            if text:
                links.append(_link(text, first_line + offset, topology, link_at_place,
                                   link_with_id, path))
        count = element.find("Num")
        if count is not None and count.text.strip() != str(len(links)):
            _refuse(path, count.line, f"<Num> is {quoted(count.text.strip())} but the state "
                                      f"lists {len(links)} links")
        states.append(FailureState(probability, tuple(sorted(set(links))), element.line))
    if not states:
        _refuse(path, root.line, "no <Failure_State>; expected a distribution of failure "
                                 "states")
    total = math.fsum(state.probability for state in states)
    if total > 1 + _SUM_SLACK:
        _refuse(path, 0, f"the states' probabilities sum to {total:.17g}, more than 1")
    return states


def _probability(element, path):
    found = element.find("Probability")
    if found is None:
        _refuse(path, element.line, "<Failure_State> has no <Probability>")
    text = found.text.strip()
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not 0.0 <= value <= 1.0:
        _refuse(path, found.line, f"probability {quoted(text)} is not a number from 0 to 1")
    return value


def _link(text, line, topology, link_at_place, link_with_id, path):
    """The link number an edge line names: the link at place k whose ends are u and v,
    or else the link whose own id is k and whose ends are u and v."""
    match = _EDGE_LINE.fullmatch(text)
    if match is None:
        _refuse(path, line, f"edge {quoted(text)} is not \"k:(u:Name, v:Name)\"")
    place, u, _, v, _ = match.groups()
    ends = {u, v}
    for number in (link_at_place.get(int(place)) if len(place) <= 18 else None,
                   link_with_id.get(place)):
        if number is None:
            continue
        a, b = topology.links[number - 1]
        if {topology.node_ids[a], topology.node_ids[b]} == ends:
            return number
    _refuse(path, line, f"edge {quoted(text)} is no link of the network: none at place "
                        f"{quoted(place)} or with that id joins nodes {quoted(u)} and "
                        f"{quoted(v)}")


def srlgs_of_states(states, source):
    """Each state with links as an SRLG, (members, description), in the file's order."""
    name = os.path.basename(os.fspath(source))
    return [(state.links, f"failure state at line {state.line} of {name}, probability "
                          f"{state.probability:.6g}")
            for state in states if state.links]


def up_probabilities(states):
    """Each such SRLG's probability of being up, as independent SRLGs: 1 - its state's."""
    return [1.0 - state.probability for state in states if state.links]


def exclusive_reliability(instance, states, terminals=None):
    """R with the states mutually exclusive: the sum of the probabilities of the states
    (the one without links among them) whose links' failure leaves the terminals (every
    vertex by default) in one piece; a state that the file leaves out of the sum, the
    remainder up to 1, counts as no failure. Exact but for the rounding of the sum."""
    wanted = list(range(1, instance.vertex_count + 1)) if terminals is None else list(terminals)
    total = math.fsum(state.probability for state in states)
    connected = [max(0.0, 1.0 - total)]
    for state in states:
        failed = set(state.links)
        if _joins(instance, failed, wanted):
            connected.append(state.probability)
    return math.fsum(connected)


def _joins(instance, failed, terminals):
    parent = list(range(instance.vertex_count + 1))

    def find(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for edge, (u, v) in instance.edges.items():
        if edge not in failed and u and v:
            parent[find(u)] = find(v)
    return len({find(t) for t in terminals}) <= 1


def write_probabilities(probabilities, output):
    """The SRLG probability file that reliability --srlg-p reads: "id,p" lines, every
    probability to 17 significant digits so that it reads back as the same double."""
    lines = ["# Each SRLG's probability of being up, as independent SRLGs.", "id,p"]
    lines += [f"{srlg},{p:.17g}" for srlg, p in enumerate(probabilities, start=1)]
    try:
        with open(output, "w", encoding="utf-8", newline="\n") as out:
            out.write("\n".join(lines) + "\n")
    except OSError as error:
        raise OSError(error.errno, error.strerror, output) from None

