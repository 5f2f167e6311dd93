"""A map of the network: vertices where they stand, links coloured by the importance of
their SRLGs, one SRLG or one cut set picked out, and names on hover in SVG.

Instance files hold no coordinates: they come from the topology file the instance was
converted from (`topology=`, any file `read_topology` reads), matched vertex by vertex,
longitude and latitude or, where the file's points cannot be places, points on a plane;
or they are given as `positions`. Vertices that have none are put beside their neighbours, and
a network without any is laid out by a spring layout with a fixed seed; the caption says
which.
"""

import math

import numpy as np
from matplotlib.collections import LineCollection
from matplotlib.colors import ListedColormap, Normalize
from matplotlib import colormaps

from . import names, plots
from .analysis import Result, reliability
from .instance import Instance, VarnakError, printable, quoted
from .topology import Topology, read_topology

LAYOUT_SEED = 1
# Pale yellow to dark red, without the palest end, which would not show on white.
IMPORTANCE_COLOURS = ListedColormap(colormaps["YlOrRd"](np.linspace(0.2, 1.0, 256)))
FREE_LINK_COLOUR = "0.6"
HIGHLIGHT_COLOUR = "tab:blue"
CUT_OFF_COLOUR = "tab:purple"
# A vertex without coordinates stands this share of the map's span off its neighbours, in
# a direction turned by the golden angle from the previous one's.
NEIGHBOUR_STEP = 0.04
GOLDEN_ANGLE = math.pi * (3 - math.sqrt(5))
# Up to this many vertices, names are written beside them; past it only hover shows them.
MOST_NAMED_VERTICES = 30


def check_same_network(instance, result):
    """Refuses a result whose SRLG count is not the instance's: it was run on another
    network, and its importances would colour the wrong links."""
    if result[names.SRLG_COUNT] != instance.srlg_count:
        raise ValueError(f"the result has {result[names.SRLG_COUNT]} SRLGs and the instance "
                         f"{instance.srlg_count}: they are not of one network")


def _as_instance(instance):
    return instance if isinstance(instance, Instance) else Instance.read(instance)


def _by_id(labels):
    """An instance's labels as {id: name}, whether it holds a list or a mapping."""
    if not labels:
        return {}
    return dict(labels.items()) if hasattr(labels, "items") else dict(enumerate(labels, 1))


def _matching_part(topology, vertex_count):
    """The topology as the instance was made from it: whole, its largest part, or without
    its isolated nodes, whichever has the instance's number of vertices."""
    for part in (topology, topology.largest_component(), topology.without_isolated_nodes()):
        if len(part.nodes) == vertex_count:
            return part
    raise VarnakError(f"the topology {quoted(topology.name)} has {len(topology.nodes)} nodes "
                      f"and its largest part {len(topology.largest_component().nodes)}; the "
                      f"instance has {vertex_count} vertices, so it was not made from it")


def topology_positions(instance, topology):
    """{vertex: (longitude, latitude)} for the instance's vertices from the topology (a
    Topology or a file), node i being vertex i + 1 as the converter numbers them, and True;
    or, for a file whose points cannot be places (SNDlib's pixel networks, the planar LGF
    files), {vertex: (x, y)} on its plane and False. A vertex name that differs from the
    node's label refuses the match."""
    if not isinstance(topology, Topology):
        topology = read_topology(topology)
    part = _matching_part(topology, instance.vertex_count)
    for vertex, name in _by_id(instance.vertex_labels).items():
        label = printable(str(part.nodes[vertex - 1].label).strip(" \t"))
        if label != name:
            raise VarnakError(f"vertex {vertex} is {quoted(name)} in the instance but "
                              f"{quoted(label)} in the topology {quoted(topology.name)}")
    places = {v: (node.coords[1], node.coords[0])
              for v, node in enumerate(part.nodes, start=1) if node.coords}
    if places:
        return places, True
    return {v: node.position for v, node in enumerate(part.nodes, start=1)
            if node.position}, False


def placed(instance, positions):
    """Every vertex's position, and how many had none in `positions`. Those are put beside
    their neighbours that have one (a short step off their middle, each in its own
    direction, so that none hides another), outwards from the vertices with positions;
    with no position at all, the network is laid out by a spring layout with a fixed
    seed."""
    import networkx as nx
    graph = nx.Graph()
    graph.add_nodes_from(range(1, instance.vertex_count + 1))
    graph.add_edges_from(instance.edges.values())
    where = {v: tuple(map(float, xy)) for v, xy in (positions or {}).items()
             if 1 <= v <= instance.vertex_count}
    missing = instance.vertex_count - len(where)
    if not where:
        layout = nx.spring_layout(graph, seed=LAYOUT_SEED)
        return {v: tuple(map(float, layout[v])) for v in graph.nodes}, missing
    points = np.array(list(where.values()))
    step = NEIGHBOUR_STEP * (float(np.ptp(points, axis=0).max()) or 1.0)
    middle = tuple(points.mean(axis=0))
    count = 0
    for vertex in nx.bfs_tree(_with_root(graph, where), 0):
        if vertex == 0 or vertex in where:
            continue
        beside = [where[u] for u in graph.neighbors(vertex) if u in where]
        x, y = np.mean(beside, axis=0) if beside else middle
        angle = count * GOLDEN_ANGLE
        where[vertex] = (float(x + step * math.cos(angle)), float(y + step * math.sin(angle)))
        count += 1
    return where, missing


def _with_root(graph, where):
    """The graph with a vertex 0 joined to every vertex that has a position (and to one
    vertex of each part that has none), so that a search from 0 reaches each vertex
    without one after its neighbours that have one."""
    import networkx as nx
    rooted = graph.copy()
    rooted.add_edges_from((0, v) for v in where)
    for part in nx.connected_components(graph):
        if not part & where.keys():
            rooted.add_edge(0, min(part))
    return rooted


def srlgs_of_links(instance):
    """{link: the SRLGs it is in}, for the links drawn: a member without an E line (the 0
    that a trailing comma adds) is no link."""
    srlgs = {}
    for srlg, members in sorted(instance.srlgs.items()):
        for link in members:
            if link in instance.edges:
                srlgs.setdefault(link, []).append(srlg)
    return srlgs


def link_importance(instance, result, p):
    """Each link's importance at p: the largest Birnbaum importance of the SRLGs it belongs
    to; a link in no SRLG (up from the start) has none."""
    ranking = reliability(result, p=[p], rank_at=p).importance
    of_srlg = dict(zip((int(s) for s in ranking.srlg), ranking.importance))
    return {link: max(of_srlg[s] for s in srlgs)
            for link, srlgs in srlgs_of_links(instance).items()}


@plots.styled
def network_map(instance, result=None, p=0.99, topology=None, positions=None,
                highlight=None, cut_off=None, ax=None):
    """The network drawn at its coordinates.

    instance: an Instance or the path of an instance file. result: its estimate or exact
    result (or a result file), which colours each link by the largest Birnbaum importance
    at p of its SRLGs, with a colour bar; without one the links are grey. topology: the
    topology file (or Topology) the instance was converted from, for its coordinates, or
    positions: {vertex: (x, y)}. highlight: an SRLG id, or the SRLG ids of a cut set,
    whose links are drawn on top; cut_off: vertex ids to ring, such as the vertices a cut
    set cuts off. In SVG, each vertex and link shows its name on hover."""
    instance = _as_instance(instance)
    if result is not None and not isinstance(result, Result):
        result = plots.read_result(result)
    if result is not None:
        check_same_network(instance, result)
    on_globe = False
    if topology is not None:
        positions, on_globe = topology_positions(instance, topology)
    where, laid_out = placed(instance, positions)
    on_globe = on_globe and laid_out < instance.vertex_count
    figure, ax, own = plots.figure_and_axes(ax, _size(where, on_globe))
    importance = link_importance(instance, result, p) if result is not None else {}
    hover = _draw_links(ax, instance, where, importance)
    highlighted = _highlighted_links(instance, highlight)
    if highlighted:
        ax.add_collection(LineCollection([[where[u], where[v]] for u, v in
                                          (instance.edges[link] for link in highlighted)],
                                         colors=HIGHLIGHT_COLOUR, linewidths=3.5, alpha=0.6,
                                         zorder=2, label=_highlight_label(
                                             highlight, _by_id(instance.srlg_labels))))
    hover.update(_draw_vertices(ax, instance, where))
    if cut_off:
        ring = [where[v] for v in cut_off if v in where]
        ax.plot([x for x, _ in ring], [y for _, y in ring], "o", markersize=9,
                markerfacecolor="none", markeredgecolor=CUT_OFF_COLOUR, zorder=3,
                label=f"cut off: {len(ring)} vertices" if len(ring) != 1 else "cut off")
    if importance:
        scale = figure.colorbar(_mappable(_norm(importance)), ax=ax, shrink=0.8)
        scale.set_label(f"Birnbaum importance at p = {p:g}\n(the largest of the link's SRLGs)")
    if highlighted or cut_off:
        ax.legend(loc="best")
    _axes(ax, where, on_globe)
    title = "Links by the importance of their SRLGs" if importance else "Network"
    ax.set_title(title)
    figure.hover_texts = {**getattr(figure, "hover_texts", {}), **hover}
    if own:
        from_file = None if topology is None else (
            "longitude and latitude" if on_globe else "positions on a plane")
        _caption(figure, instance, result, title, from_file, laid_out)
    return figure


def _norm(importance):
    return Normalize(0.0, max(importance.values(), default=0.0) or 1.0)


def _draw_links(ax, instance, where, importance):
    """Each link on its own, for its hover name: coloured by importance, grey without one,
    dotted when in no SRLG. Returns the hover names by id."""
    vertex_names = _by_id(instance.vertex_labels)
    srlg_names = _by_id(instance.srlg_labels)
    srlgs_of = srlgs_of_links(instance)
    norm = _norm(importance)
    hover = {}
    # Least important first, so that the links that matter are drawn over the others.
    for link, (u, v) in sorted(instance.edges.items(),
                               key=lambda item: importance.get(item[0], -1.0)):
        in_srlgs = srlgs_of.get(link, [])
        colour = IMPORTANCE_COLOURS(norm(importance[link])) if link in importance \
            else FREE_LINK_COLOUR
        line = LineCollection([[where[u], where[v]]], colors=[colour],
                              linestyles="-" if in_srlgs else ":", linewidths=1.6, zorder=1)
        line.set_gid(f"varnak-link-{link}")
        ax.add_collection(line)
        hover[f"varnak-link-{link}"] = _link_text(link, u, v, vertex_names, in_srlgs,
                                                  importance.get(link), srlg_names)
    return hover


def _draw_vertices(ax, instance, where):
    """Each vertex on its own, for its hover name, named beside it in a small network.
    Returns the hover names by id."""
    vertex_names = _by_id(instance.vertex_labels)
    small = instance.vertex_count <= MOST_NAMED_VERTICES
    hover = {}
    for vertex, (x, y) in sorted(where.items()):
        marker, = ax.plot([x], [y], "o", color="black", markersize=4 if small else 2.5,
                          zorder=3)
        marker.set_gid(f"varnak-vertex-{vertex}")
        hover[f"varnak-vertex-{vertex}"] = f"vertex {vertex}" + (
            f" {vertex_names[vertex]}" if vertex in vertex_names else "")
        if small and vertex in vertex_names:
            ax.annotate(plots.drawn(vertex_names[vertex]), (x, y), xytext=(3, 3),
                        textcoords="offset points", fontsize="x-small", zorder=4)
    return hover


def _size(where, on_globe):
    """A figure as wide as the others and as tall as the map's shape asks, within reason:
    a wide network would otherwise float in white space."""
    points = np.array(list(where.values()))
    width, height = np.ptp(points, axis=0)
    if on_globe:
        width *= math.cos(math.radians(points[:, 1].mean()))
    ratio = height / width if width > 0 else 1.0
    plot_width = plots.FIGURE_SIZE[0] - 1.5  # the colour bar and the latitude axis
    return plots.FIGURE_SIZE[0], float(np.clip(plot_width * ratio + 1.2, 2.5, 6.0))


def _highlighted_links(instance, highlight):
    if highlight is None:
        return []
    srlgs = [highlight] if isinstance(highlight, (int, np.integer)) else list(highlight)
    links = set()
    for srlg in srlgs:
        if srlg not in instance.srlgs:
            raise ValueError(f"SRLG {srlg} is not in the instance; expected an id from "
                             f"1..{instance.srlg_count}")
        links.update(link for link in instance.srlgs[srlg] if link in instance.edges)
    return sorted(links)


def _highlight_label(highlight, srlg_names):
    if isinstance(highlight, (int, np.integer)):
        return plots.srlg_label(highlight, srlg_names)
    if len(highlight) == 1:
        return "cut set: " + plots.srlg_label(highlight[0], srlg_names)
    return "cut set: SRLGs " + ", ".join(str(int(s)) for s in highlight)


def _link_text(link, u, v, vertex_names, srlgs, importance, srlg_names):
    ends = f"{vertex_names.get(u, u)}-{vertex_names.get(v, v)}"
    if not srlgs:
        return f"link {link} {ends}: in no SRLG, never fails"
    listed = "; ".join(f"SRLG {s}" + (f" {srlg_names[s]}" if s in srlg_names else "")
                       for s in srlgs)
    said = f"link {link} {ends}: {listed}"
    return said if importance is None else f"{said}; importance {importance:.4g}"


def _mappable(norm):
    from matplotlib.cm import ScalarMappable
    return ScalarMappable(norm=norm, cmap=IMPORTANCE_COLOURS)


def _axes(ax, where, geographic):
    """Longitude and latitude axes with the latitude's scale, so that the map is not
    stretched; an abstract layout has no axes at all."""
    if geographic:
        latitudes = [y for _, y in where.values()]
        middle = (max(latitudes) + min(latitudes)) / 2
        ax.set_aspect(1.0 / max(math.cos(math.radians(middle)), 0.1))
        ax.set_xlabel("longitude")
        ax.set_ylabel("latitude")
        ax.grid(False)
    else:
        ax.set_aspect("equal")
        ax.set_axis_off()
    ax.autoscale_view()
    ax.margins(0.05)


def _caption(figure, instance, result, title, from_file, laid_out):
    parts = [printable(instance.name or "network"),
             f"{instance.vertex_count} vertices, {instance.edge_count} links, "
             f"{instance.srlg_count} SRLGs"]
    if laid_out == instance.vertex_count:
        parts.append(f"no coordinates: spring layout, seed {LAYOUT_SEED}")
    elif laid_out:
        parts.append("1 vertex without coordinates placed beside its neighbours"
                     if laid_out == 1 else
                     f"{laid_out} vertices without coordinates placed beside their neighbours")
    elif from_file:
        parts.append(f"{from_file} from the topology file")
    parts.append("dotted: links in no SRLG")
    if result is not None:
        parts.append(plots.method_facts(result))
    plots.set_caption(figure, title, "; ".join(parts))
