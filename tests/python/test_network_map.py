"""The network map: where vertices stand, how links are coloured, what is picked out, and
the names an SVG shows on hover."""

import pytest

import varnak
from varnak import network_map, plots
from varnak.topology import Node, Topology
from conftest import EXAMPLES

ABILENE_GRAPHML = EXAMPLES / "abilene.graphml"


@pytest.fixture(scope="module")
def abilene():
    return varnak.read_network(ABILENE_GRAPHML, srlgs="link,disk", radius_km=300)


def vertex_marker(figure, vertex):
    return next(line for line in figure.axes[0].get_lines()
                if line.get_gid() == f"varnak-vertex-{vertex}")


def caption(figure):
    return "\n".join(text.get_text() for text in figure.texts)


def test_vertices_stand_at_the_topology_files_coordinates(abilene):
    """Vertex 2 is Chicago, drawn at its longitude and latitude from the Zoo file."""
    chicago = next(node for node in varnak.read_topology(ABILENE_GRAPHML).nodes
                   if node.label == "Chicago")
    figure = network_map.network_map(abilene, topology=ABILENE_GRAPHML)
    marker = vertex_marker(figure, 2)
    assert (marker.get_xdata()[0], marker.get_ydata()[0]) == (chicago.coords[1],
                                                               chicago.coords[0])
    assert figure.axes[0].get_xlabel() == "longitude"
    assert "longitude and latitude from the topology file" in caption(figure)


def test_points_that_cannot_be_places_are_drawn_on_their_plane(tmp_path):
    """An LGF file of points in km, as the published regional-SRLG files give them: no
    coordinates for the SRLG generators, but the map draws the points as they are."""
    lgf = tmp_path / "plane.lgf"
    lgf.write_text("@nodes\nlabel\tcoords\na\t(0,0)\nb\t(700,-160)\nc\t(300,400)\n"
                   "@edges\n\t\tlabel\na\tb\t0\nb\tc\t1\nc\ta\t2\n")
    instance = varnak.read_network(lgf, srlgs="link")
    figure = network_map.network_map(instance, topology=lgf)
    marker = vertex_marker(figure, 2)
    assert (marker.get_xdata()[0], marker.get_ydata()[0]) == (700.0, -160.0)
    assert "positions on a plane from the topology file" in caption(figure)
    assert not figure.axes[0].axison


def path_of_three():
    return varnak.Instance(3, [(1, 2), (2, 3)], [[1], [2]], vertex_labels=["a", "b", "c"])


def test_vertices_without_coordinates_stand_beside_their_neighbours():
    topology = Topology("t", [Node("a", (60.0, 10.0)), Node("b"), Node("c", (61.0, 11.0))],
                        [(0, 1), (1, 2)])
    figure = network_map.network_map(path_of_three(), topology=topology)
    assert (vertex_marker(figure, 3).get_xdata()[0], vertex_marker(figure, 3).get_ydata()[0]) \
        == (11.0, 61.0)
    middle = vertex_marker(figure, 2).get_xydata()[0]
    assert 10.0 < middle[0] < 11.0 and 60.0 < middle[1] < 61.0
    assert "1 vertex without coordinates placed beside its neighbours" in caption(figure)


def test_without_coordinates_the_layout_is_the_same_every_time():
    first, second = (network_map.network_map(path_of_three()) for _ in range(2))
    assert [vertex_marker(first, v).get_xydata().tolist() for v in (1, 2, 3)] == \
        [vertex_marker(second, v).get_xydata().tolist() for v in (1, 2, 3)]
    assert "no coordinates: spring layout, seed 1" in caption(first)


@pytest.mark.parametrize("topology, message", [
    (Topology("t", [Node("a"), Node("b")], [(0, 1)]),
     'the topology "t" has 2 nodes and its largest part 2; the instance has 3 vertices'),
    (Topology("t", [Node("a"), Node("x"), Node("c")], [(0, 1), (1, 2)]),
     'vertex 2 is "b" in the instance but "x" in the topology "t"'),
])
def test_a_topology_the_instance_was_not_made_from_is_refused(topology, message):
    with pytest.raises(varnak.VarnakError, match=message):
        network_map.network_map(path_of_three(), topology=topology)


def test_a_link_takes_the_largest_importance_of_its_srlgs():
    """A ring whose link 1 is also in SRLG 5 with link 2: link 1 is as important as the
    more important of SRLGs 1 and 5; a link in no SRLG is drawn apart, without one."""
    ring = varnak.Instance(5, [(v, v % 5 + 1) for v in range(1, 6)],
                           [[1], [2], [3], [4], [1, 2]])
    exact = varnak.exact(ring)
    ranking = varnak.reliability(exact, p=[0.9], rank_at=0.9).importance
    of_srlg = dict(zip(ranking.srlg, ranking.importance))
    importance = network_map.link_importance(ring, exact, 0.9)
    assert importance[1] == max(of_srlg[1], of_srlg[5])
    assert importance[3] == of_srlg[3]
    assert 5 not in importance
    figure = network_map.network_map(ring, exact, p=0.9)
    assert "p = 0.9" in figure.axes[1].get_ylabel()  # the colour bar
    assert "link 5 5-1: in no SRLG, never fails" in figure.hover_texts.values()


def test_an_srlg_or_a_cut_set_is_picked_out(abilene):
    exact = varnak.exact(abilene)
    figure = network_map.network_map(abilene, exact, highlight=[16], cut_off=[2, 11])
    labels = [text.get_text() for text in figure.axes[0].get_legend().get_texts()]
    assert labels == ["cut set: SRLG 16 disk of 300 km around Chicago, Indianapolis",
                      "cut off: 2 vertices"]
    with pytest.raises(ValueError, match="SRLG 25 is not in the instance; expected an id "
                                         "from 1..24"):
        network_map.network_map(abilene, exact, highlight=25)


def test_a_result_of_another_network_is_refused(abilene):
    with pytest.raises(ValueError, match="the result has 2 SRLGs and the instance 24"):
        network_map.network_map(abilene, varnak.exact(path_of_three()))


def test_the_svg_names_vertices_and_links_on_hover(tmp_path):
    """Names from the input are escaped in the SVG's <title> elements."""
    instance = varnak.Instance(3, [(1, 2), (2, 3), (3, 1)], [[1], [2], [3]],
                               vertex_labels=["Oslo", "A&B <x>", "Bergen"],
                               srlg_labels=["duct \"north\""])
    figure = network_map.network_map(instance, varnak.exact(instance))
    plots.save(figure, tmp_path / "map.svg")
    svg = (tmp_path / "map.svg").read_text()
    assert "<title>vertex 1 Oslo</title>" in svg
    assert "<title>vertex 2 A&amp;B &lt;x&gt;</title>" in svg
    assert "<title>link 1 Oslo-A&amp;B &lt;x&gt;: SRLG 1 duct &quot;north&quot;; importance" \
        in svg
    assert svg.count("<title>vertex ") == 3 and svg.count("<title>link ") == 3
