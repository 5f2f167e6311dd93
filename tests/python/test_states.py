"""Failure states with probabilities, read against their GML network: the instance, the SRLG
probability file, both models' R, and the refusals of a file that is not such states."""

import itertools
import json
import math

import pytest

import varnak
from varnak import states
from varnak.__main__ import main
from varnak.topology import read_zoo_gml

# A square A-B-C-D with the diagonal A-C twice (a parallel pair: places 4 and 5) and a
# self-loop at D (place 2), which the network drops. GML ids differ from the places.
SQUARE_GML = """graph [
  node [ id 0 label "A" ]
  node [ id 1 label "B" ]
  node [ id 2 label "C" ]
  node [ id 3 label "D" ]
  edge [ source 0 target 1 id 20 ]
  edge [ source 1 target 2 id 21 ]
  edge [ source 3 target 3 id 22 ]
  edge [ source 2 target 3 id 23 ]
  edge [ source 0 target 2 id 24 ]
  edge [ source 2 target 0 id 25 ]
  edge [ source 3 target 0 id 26 ]
]
"""


def state(probability, *edges, count=None):
    lines = "\n".join(f"\t\t\t{edge}" for edge in edges)
    return (f"\t<Failure_State>\n\t\t<Probability>\n\t\t\t{probability}\n\t\t</Probability>\n"
            f"\t\t<Rate>\n\t\t\t1E-7\n\t\t</Rate>\n"
            f"\t\t<Num>\n\t\t\t{len(edges) if count is None else count}\n\t\t</Num>\n"
            f"\t\t<Nodes>\n\t\t</Nodes>\n\t\t<Edges>\n{lines}\n\t\t</Edges>\n"
            "\t</Failure_State>\n")


def distribution(*entries):
    return ("<Failure_State_Distribution><Info>\n\t<Network>\n\t\tSquare\n\t</Network>\n"
            "</Info>\n" + "".join(entries) + "</Failure_State_Distribution>\n")


# The links, numbered in the network's order: 1 A-B, 2 B-C, 3 C-D, 4 A-C, 5 C-A, 6 D-A.
STATES = distribution(
    state(0.9),
    state(0.05, "0:(0:A, 1:B)", "6:(3:D, 0:A)"),  # cuts A off but for the diagonals
    state(0.03, "3:(2:C, 3:D)", "6:(3:D, 0:A)"),  # cuts D off
    state(0.02, "5:(2:C, 0:A)", "24:(0:A, 2:C)"),  # the diagonals, one by place, one by id
)


@pytest.fixture
def square(tmp_path):
    gml = tmp_path / "square.gml"
    gml.write_text(SQUARE_GML)
    return gml


def test_states_become_srlgs_with_their_links_and_probabilities(square, tmp_path):
    path = tmp_path / "states.xml"
    path.write_text(STATES)
    found = states.read_failure_states(path, read_zoo_gml(square))
    assert [(s.probability, s.links) for s in found] == [
        (0.9, ()), (0.05, (1, 6)), (0.03, (3, 6)), (0.02, (4, 5))]
    assert states.up_probabilities(found) == [0.95, 0.97, 0.98]


def _connected(instance, failed):
    parent = list(range(instance.vertex_count + 1))

    def find(x):
        while parent[x] != x:
            x = parent[x]
        return x
    for edge, (u, v) in instance.edges.items():
        if edge not in failed:
            parent[find(u)] = find(v)
    return len({find(v) for v in range(1, instance.vertex_count + 1)}) == 1


def test_both_models_against_their_definitions(square, tmp_path, varnak_tools):
    """Exclusive: one state happens, R sums the states that leave the square connected.
    Independent: every state an SRLG on its own; varnak-tools' exact R with the written
    probabilities equals the sum over all 2^3 SRLG outcomes."""
    xml = tmp_path / "states.xml"
    xml.write_text(STATES)
    instance_path, probabilities_path = tmp_path / "square.txt", tmp_path / "square.p"
    assert main(["convert", str(square), "--srlgs", "states", "--failure-states", str(xml),
                 "--probabilities", str(probabilities_path), "-o", str(instance_path)]) == 0
    instance = varnak.Instance.read(instance_path)
    found = states.read_failure_states(xml, read_zoo_gml(square))
    # The state that cuts D off alone disconnects the square.
    assert states.exclusive_reliability(instance, found) == pytest.approx(0.97, abs=1e-15)
    failing = [s for s in found if s.links]
    independent = 0.0
    for outcome in itertools.product([False, True], repeat=len(failing)):
        failed = {link for down, s in zip(outcome, failing) if down for link in s.links}
        weight = math.prod(s.probability if down else 1 - s.probability
                           for down, s in zip(outcome, failing))
        independent += weight if _connected(instance, failed) else 0.0
    report = json.loads(varnak_tools("reliability", "--graph", instance_path, "--exact",
                                     "--srlg-p", probabilities_path, "--format", "json").stdout)
    assert report["reliability"][0]["R"] == pytest.approx(independent, rel=1e-12)
    assert report["srlg_names"]["1"].startswith("failure state at line")


def test_convert_summary_gives_the_exclusive_reliability(square, tmp_path, capsys):
    xml = tmp_path / "states.xml"
    xml.write_text(STATES)
    assert main(["convert", str(square), "--srlgs", "states", "--failure-states", str(xml),
                 "-o", str(tmp_path / "square.txt")]) == 0
    assert capsys.readouterr().err.endswith(
        "3 SRLGs (3 states) written to " + str(tmp_path / "square.txt") + "; 1 self-loop(s) dropped"
        + "; with the failure states mutually exclusive, R = 0.97\n")


@pytest.mark.parametrize("text, line, message", [
    (distribution(state("x", "0:(0:A, 1:B)")), 7, 'probability "x" is not a number from 0 to 1'),
    (distribution(state("1.5", "0:(0:A, 1:B)")), 7,
     'probability "1.5" is not a number from 0 to 1'),
    (distribution(state("NaN", "0:(0:A, 1:B)")), 7,
     'probability "NaN" is not a number from 0 to 1'),
    (distribution(state(0.1, "0:(0:A, 1:B)", count=2)), 13,
     '<Num> is "2" but the state lists 1 links'),
    (distribution(state(0.1, "0 (0:A, 1:B)")), 19, 'edge "0 (0:A, 1:B)" is not "k:(u:Name, v:Name)"'),
    # Place 0 joins A and B, not A and C; no link has the id 0.
    (distribution(state(0.1, "0:(0:A, 2:C)")), 19,
     'edge "0:(0:A, 2:C)" is no link of the network: none at place "0" or with that id joins '
     'nodes "0" and "2"'),
    # The self-loop's place names no link; a place far beyond the file's edges neither.
    (distribution(state(0.1, "2:(3:D, 3:D)")), 19, "is no link of the network"),
    (distribution(state(0.1, "9" * 40 + ":(0:A, 1:B)")), 19, "is no link of the network"),
    (distribution(state(0.6, "0:(0:A, 1:B)"), state(0.6, "1:(1:B, 2:C)")), 0,
     "the states' probabilities sum to 1.2, more than 1"),
    (distribution(), 1, "no <Failure_State>"),
    ("<Other/>\n", 1, "the root element is <Other>; expected <Failure_State_Distribution>"),
    ("<Failure_State_Distribution>\n<Failure_State>", 2, "no element found"),
])
def test_refusals_name_the_line_and_the_value(square, tmp_path, text, line, message):
    path = tmp_path / "states.xml"
    path.write_text(text)
    with pytest.raises(varnak.VarnakError) as refusal:
        states.read_failure_states(path, read_zoo_gml(square))
    assert message in str(refusal.value)
    assert refusal.value.line == line


def test_probabilities_need_every_srlg_from_states(square, tmp_path, capsys):
    xml = tmp_path / "states.xml"
    xml.write_text(STATES)
    assert main(["convert", str(square), "--srlgs", "link,states", "--failure-states", str(xml),
                 "--probabilities", str(tmp_path / "p.txt"), "-o", str(tmp_path / "x.txt")]) == 1
    assert not (tmp_path / "x.txt").exists()
    assert ("--probabilities needs a probability for every SRLG, and SRLG 1 has none"
            in capsys.readouterr().err)


def test_geometry_probabilities_reach_varnak_tools(tmp_path, varnak_tools, capsys):
    """Abilene's links and ducts with a cut rate: the file converts, and varnak-tools reads
    its probabilities."""
    from conftest import EXAMPLES
    instance, probabilities = tmp_path / "abilene.txt", tmp_path / "abilene.p"
    assert main(["convert", str(EXAMPLES / "abilene.graphml"), "--srlgs", "link,duct",
                 "--sector", "60", "--cut-rate", "1e-5", "--duct-km", "2", "--probabilities", str(probabilities),
                 "-o", str(instance)]) == 0
    assert "each SRLG's probability of being up written to" in capsys.readouterr().err
    lines = probabilities.read_text().splitlines()
    assert lines[1] == "id,p" and len(lines) == 2 + varnak.Instance.read(instance).srlg_count
    assert float(lines[-1].split(",")[1]) == math.exp(-1e-5 * 2)
    report = json.loads(varnak_tools("reliability", "--graph", instance, "--exact", "--srlg-p",
                                     probabilities, "--format", "json").stdout)
    assert 0.99 < report["reliability"][0]["R"] < 1.0
