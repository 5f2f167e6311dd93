"""One HTML page that tells a network's reliability: its facts, a map, R at the asked
availabilities with intervals, the SRLGs ranked by importance with their names, the
smallest cut sets, a what-if plan when asked, and the figures.

The page stands alone: figures are inline SVG, the style sheet is in the page, and it
loads nothing, so it can be mailed, archived or opened with no network. It reads on a
phone (its width follows the screen) and prints without the screen's margins.

    varnak.report("examples/abilene.graphml", "abilene.html", srlgs="link,disk",
                  radius_km=300)
    python3 -m varnak report examples/abilene.graphml --srlgs link,disk --radius 300 \\
        -o abilene.html
"""

import datetime
import html

from . import names, network_map, plots
from .analysis import Result, cuts, estimate, exact, reliability, whatif
from .convert import DEFAULT_KINDS, read_network
from .instance import Instance, VarnakError, printable
from .report_command import (DEFAULT_CUT_SIZE, DEFAULT_N, DEFAULT_P, DEFAULT_RANK_AT,
                             DEFAULT_SEED, DEFAULT_TOP)
from .results import read_result
from .topology import guess_format

# An instance's spectra are exact when the decision diagram's tables fit in this much
# memory, which keeps the run to seconds; past it they are estimated from samples.
EXACT_MEMORY = "256M"
# The most cut sets listed by name; the counts by size cover them all.
MOST_LISTED_CUT_SETS = 25
TOPOLOGY_SUFFIXES = (".graphml", ".gml", ".lgf")

STYLE_SHEET = """
:root { color-scheme: light; }
body { margin: 0; color: #1d1d1f; background: #fff;
       font: 16px/1.5 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; }
main { max-width: 62rem; margin: 0 auto; padding: 1rem 1.25rem 3rem; }
h1 { font-size: 1.6rem; line-height: 1.2; margin: 1rem 0 .25rem; }
h2 { font-size: 1.2rem; margin: 2rem 0 .5rem; border-bottom: 1px solid #ddd; }
.facts { color: #555; margin: 0 0 1rem; }
dl { display: grid; grid-template-columns: max-content 1fr; gap: .2rem 1rem; margin: 0; }
dt { font-weight: 600; }
dd { margin: 0; }
figure { margin: 1rem 0; }
figure svg { display: block; width: 100%; height: auto; max-width: 100%; }
figcaption { color: #555; font-size: .9rem; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; font-variant-numeric: tabular-nums; }
th, td { padding: .3rem .7rem; border-bottom: 1px solid #e3e3e3; text-align: left;
         vertical-align: top; }
th { background: #f5f5f7; }
td.number { text-align: right; white-space: nowrap; }
.note { color: #555; font-size: .9rem; }
footer { color: #777; font-size: .85rem; margin-top: 3rem; }
@media (max-width: 40rem) {
  body { font-size: 15px; }
  main { padding: .5rem .75rem 2rem; }
  th, td { padding: .25rem .4rem; }
}
@media print {
  body { font-size: 10pt; }
  main { max-width: none; padding: 0; }
  section, figure, table { break-inside: avoid; }
  h2 { break-after: avoid; }
  .scroll { overflow: visible; }
}
"""


def _text(value):
    """A value taken from input, safe in HTML: escaped, control characters shown."""
    return html.escape(printable(str(value)))


def _number(value, digits=6):
    return "" if value is None else f"{value:.{digits}g}"


def is_result_file(path):
    """Whether the file is a result (Varnak XML, an estimate or exact report) rather than
    an instance or a topology: by its first bytes, as read_result tells them apart."""
    with open(path, "rb") as file:
        start = file.read(4096).lstrip(b"\xef\xbb\xbf \t\r\n")
    return start.startswith((b"{", b"<?xml", b"<VARNAK", b"# command:"))


def _is_topology_file(path):
    if str(path).lower().endswith(TOPOLOGY_SUFFIXES):
        return True
    try:
        guess_format(path)
    except VarnakError:
        return False
    return True


class _Source:
    """What the report is made from: an instance, its result and where coordinates are."""

    def __init__(self, instance=None, result=None, topology=None):
        self.instance = instance
        self.result = result
        self.topology = topology


def _source(source, instance, topology, srlgs, radius_km):
    if instance is not None and not isinstance(instance, Instance):
        instance = Instance.read(instance)
    if isinstance(source, Result):
        return _Source(instance, source, topology)
    if isinstance(source, Instance):
        return _Source(source, None, topology)
    # A topology first: GraphML and SNDlib's XML begin as a Varnak XML result does.
    if _is_topology_file(source):
        return _Source(read_network(source, srlgs=srlgs, radius_km=radius_km), None,
                       topology or source)
    if is_result_file(source):
        return _Source(instance, read_result(source), topology)
    return _Source(Instance.read(source), None, topology)


def _run(instance, n, seed, terminals, pairwise):
    """Exact spectra where they are quick, else (or when n is given) an estimate."""
    if n is None:
        try:
            return exact(instance, max_memory=EXACT_MEMORY, terminals=terminals,
                         pairwise=pairwise)
        except VarnakError:
            n = DEFAULT_N
    return estimate(instance, n, seed=seed, terminals=terminals, pairwise=pairwise)


def _checked_p(p, what):
    values = [float(value) for value in p]
    if not values:
        raise ValueError(f"no {what} given; expected numbers from 0 to 1")
    for value in values:
        if not 0.0 <= value <= 1.0:
            raise ValueError(f"{what} {value:g} is not a number from 0 to 1")
    return values


def report(source, output=None, p=DEFAULT_P, rank_at=DEFAULT_RANK_AT, n=None,
           seed=DEFAULT_SEED, top=DEFAULT_TOP, topology=None, instance=None,
           terminals=None, pairwise=False, cut_size=DEFAULT_CUT_SIZE, plan=None,
           srlgs=DEFAULT_KINDS, radius_km=None):
    """The HTML page of a network's reliability, as text; written to `output` too when
    given.

    source: an instance (Instance or file), a topology file (Zoo GraphML or GML, SNDlib,
    LGF; its SRLGs made by `srlgs` and radius_km as read_network makes them, its
    coordinates drawn), or a result (object or file: Varnak XML, estimate or exact JSON or
    CSV). An instance's spectra are exact where the decision diagram fits in
    EXACT_MEMORY, estimated from n samples (default 100000) with `seed` otherwise or
    when n is given; terminals and pairwise go to that run. p: the availabilities at
    which R is given; rank_at: the one at which SRLGs are ranked (the first `top`, 0 for
    all). topology: the topology file the instance was converted from, for the map's
    coordinates. instance: for a result, the instance it was run on, for the map and cut
    sets. cut_size: the largest cut sets listed (0 for none); plan: the steps of a greedy
    plan of SRLGs to harden (None for none)."""
    p = _checked_p(p, "availability")
    _checked_p([rank_at], "rank_at")
    if top < 0:
        raise ValueError(f"top is {top}; expected 0 (all) or more")
    made = _source(source, instance, topology, srlgs, radius_km)
    if made.result is not None and (terminals or pairwise):
        raise ValueError("terminals and pairwise are for a run on an instance; a result "
                         "holds the ones it was run with")
    if made.result is None:
        made.result = _run(made.instance, n, seed, terminals, pairwise)
    result = made.result
    if made.instance is not None:
        network_map.check_same_network(made.instance, result)
    run_terminals = None if result.get(names.TERMINALS) is None else \
        [int(v) for v in result[names.TERMINALS]]
    values = reliability(result, p=p, rank_at=rank_at)
    cut_sets = None
    if made.instance is not None and cut_size:
        try:
            cut_sets = cuts(made.instance, cut_size, terminals=run_terminals)
        except VarnakError as error:
            # Too many sets to check, say: the rest of the page still holds.
            cut_sets = str(error)
    plan_result = None
    if made.instance is not None and plan:
        plan_result = whatif(made.instance, p=rank_at, harden="all", plan=plan,
                             terminals=run_terminals)
    page = _page(made, values, rank_at, top, cut_sets, plan_result)
    if output is not None:
        with open(output, "w", encoding="utf-8") as file:
            file.write(page)
    return page


def _title_name(made):
    result = made.result
    name = (made.instance.name if made.instance is not None else None) or \
        result[names.INSTANCE] or result[names.RESULTS_FILE] or result.file_name
    return name or "network"


def _page(made, values, rank_at, top, cut_sets, plan_result):
    result = made.result
    name = _title_name(made)
    sections = [_network_section(made, values),
                _map_section(made, rank_at, cut_sets),
                _reliability_section(values, result),
                _ranking_section(values.importance, result, top, rank_at),
                _cuts_section(made, cut_sets),
                _plan_section(plan_result, result),
                _figures_section(result, rank_at, top)]
    made_on = datetime.date.today().isoformat()
    return f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Reliability of {_text(name)}</title>
<style>{STYLE_SHEET}</style>
</head>
<body>
<main>
<h1>Reliability of {_text(name)}</h1>
<p class="facts">{_text(_connectivity_sentence(result))}. {_text(plots.method_facts(result))}.</p>
{"".join(section for section in sections if section)}
<footer>Made by Varnak on {made_on}. Every SRLG is up with the same probability p, on its
own; R(p) is the probability that the vertices that must connect are connected.</footer>
</main>
</body>
</html>
"""


def _connectivity_sentence(result):
    said = plots.connectivity(result)
    return f"Connected means: {said.replace(' connected', '')}" if said else \
        "Connected as the run that wrote the file defined it"


def _network_section(made, values):
    result = made.result
    rows = []
    if made.instance is not None:
        instance = made.instance
        free = sum(1 for link in instance.edges
                   if link not in network_map.srlgs_of_links(instance))
        rows += [("Vertices", instance.vertex_count), ("Links", instance.edge_count),
                 ("Links in no SRLG (never fail)", free)]
    rows.append(("SRLGs", result[names.SRLG_COUNT]))
    rows.append(("Values", plots.method_facts(result)))
    if result.get(names.ELAPSED_SECONDS) is not None:
        rows.append(("Run time", f"{result[names.ELAPSED_SECONDS]:.3g} s"))
    listed = "".join(f"<dt>{_text(key)}</dt><dd>{_text(value)}</dd>" for key, value in rows)
    return f'<section id="network">\n<h2>Network</h2>\n<dl>{listed}</dl>\n</section>\n'


def _figure(figure, caption=None):
    svg = plots.svg_text(figure)
    # Inline SVG takes no XML declaration or document type.
    svg = svg[svg.index("<svg"):]
    said = f"<figcaption>{_text(caption)}</figcaption>" if caption else ""
    return f"<figure>{svg}{said}</figure>\n"


def _map_section(made, rank_at, cut_sets):
    if made.instance is None:
        return ('<section id="map">\n<h2>Map</h2>\n<p class="note">A result file holds no '
                "links: give the instance it was run on (--instance) for a map and cut "
                "sets.</p>\n</section>\n")
    smallest = _smallest_cut_set(cut_sets)
    figure = network_map.network_map(
        made.instance, made.result, rank_at, topology=made.topology,
        highlight=smallest["srlgs"] if smallest else None,
        cut_off=smallest["cut_off"] if smallest else None)
    said = "Hover over a vertex or link for its name."
    if smallest:
        said += (" Picked out: the first of the smallest cut sets, and the vertices it "
                 "cuts off.")
    return f'<section id="map">\n<h2>Map</h2>\n{_figure(figure, said)}</section>\n'


def _smallest_cut_set(cut_sets):
    if cut_sets is None or isinstance(cut_sets, str) or not cut_sets.cut_sets:
        return None
    return min(cut_sets.cut_sets, key=lambda found: len(found["srlgs"]))


def _table(head, rows, numbers=()):
    """An HTML table; the cells are HTML already, the columns in `numbers` right-aligned."""
    heading = "".join(f"<th>{cell}</th>" for cell in head)
    body = "".join("<tr>" + "".join(
        f'<td class="number">{cell}</td>' if column in numbers else f"<td>{cell}</td>"
        for column, cell in enumerate(row)) + "</tr>\n" for row in rows)
    return f'<div class="scroll"><table>\n<tr>{heading}</tr>\n{body}</table></div>\n'


def _interval(low, high):
    return "" if low is None else f"[{_number(low)}, {_number(high)}]"


def _reliability_section(values, result):
    points = values.reliability
    known = points.R_low is not None and result[names.METHOD] != names.METHOD_EXACT
    rows = []
    for i, p in enumerate(points.p):
        row = [_number(p), _number(points.R[i])]
        if known:
            row.append(_interval(points.R_low[i], points.R_high[i]))
        row.append(_number(points.unreliability[i], 4))
        rows.append(row)
    head = ["p", "R(p)"] + (["95% interval"] if known else []) + ["1 - R(p)"]
    return ('<section id="reliability">\n<h2>Reliability</h2>\n'
            + _table(head, rows, numbers=range(len(head)))
            + "</section>\n")


def _srlg_name(srlg, result):
    return _text((result.get(names.SRLG_NAMES) or {}).get(int(srlg), ""))


def _ranking_section(ranking, result, top, rank_at):
    count = len(ranking.srlg)
    shown = count if not top else min(top, count)
    known = ranking.importance_low is not None and \
        result[names.METHOD] != names.METHOD_EXACT
    rows = []
    for i in range(shown):
        row = [str(ranking.rank[i]), str(ranking.srlg[i]), _srlg_name(ranking.srlg[i], result),
               _number(ranking.importance[i])]
        if known:
            row += [_interval(ranking.importance_low[i], ranking.importance_high[i]),
                    "yes" if ranking.resolved[i] else "no"]
        rows.append(row)
    head = ["Rank", "SRLG", "Name", "Importance"] + (
        ["95% interval", "Rank resolved"] if known else [])
    ties = plots.tie_lines(ranking.tie_group, ranking.importance, shown)
    said = "".join(f'<p class="note">{_text(line[0].upper() + line[1:])}.</p>\n'
                   for line in ties)
    what = f"The first {shown} of {count} SRLGs" if shown < count else f"All {count} SRLGs"
    return (f'<section id="ranking">\n<h2>SRLGs by importance</h2>\n<p>{what} by Birnbaum '
            f"importance at p = {_number(rank_at)}: R(p | the SRLG up) - R(p | down).</p>\n"
            + _table(head, rows, numbers=(0, 1, 3)) + said + "</section>\n")


def _vertex_names(vertices, result):
    named = result.get(names.VERTEX_NAMES) or {}
    return ", ".join(_text(named.get(v, v)) for v in vertices)


def _cuts_section(made, cut_sets):
    """The cut sets, or why there are none: cut_sets is the refusal's message when cuts
    refused."""
    if cut_sets is None:
        return ""
    if isinstance(cut_sets, str):
        return (f'<section id="cuts">\n<h2>Cut sets</h2>\n<p class="note">Not listed: '
                f"{_text(cut_sets)}</p>\n</section>\n")
    result = made.result
    counts = ", ".join(f"{count} of {size} SRLG{'s' if size > 1 else ''}"
                       for size, count in enumerate(cut_sets.count_by_size) if size and count)
    if not counts:
        return (f'<section id="cuts">\n<h2>Cut sets</h2>\n<p>No set of at most '
                f"{cut_sets.max_size} SRLGs cuts the network.</p>\n</section>\n")
    listed = sorted(cut_sets.cut_sets, key=lambda found: len(found["srlgs"]))
    rows = [["; ".join(f"{s} {_srlg_name(s, result)}".strip() for s in found["srlgs"]),
             _vertex_names(found["cut_off"], result)]
            for found in listed[:MOST_LISTED_CUT_SETS]]
    more = len(listed) - len(rows)
    said = f'<p class="note">{more} more not listed.</p>\n' if more > 0 else ""
    return (f'<section id="cuts">\n<h2>Cut sets</h2>\n<p>Minimal sets of at most '
            f"{cut_sets.max_size} SRLGs whose failure alone cuts the network: {counts}.</p>\n"
            + _table(["SRLGs", "Vertices cut off"], rows) + said + "</section>\n")


def _plan_section(plan_result, result):
    if plan_result is None:
        return ""
    rows = [[str(step["step"]), _text(step["change"]),
             "" if step["srlg"] is None else str(step["srlg"]), _text(step["name"] or ""),
             _number(step["gain"]), _number(step["reliability"])]
            for step in plan_result.plan]
    return (f'<section id="whatif">\n<h2>What-if plan</h2>\n<p>A greedy plan: each step '
            f"hardens (makes never to fail) the SRLG that gains most, at p = "
            f"{_number(plan_result.p)}, from R = {_number(plan_result.reliability)}.</p>\n"
            + _table(["Step", "Change", "SRLG", "Name", "Gain in R", "R after"], rows,
                     numbers=(0, 2, 4, 5))
            + "</section>\n")


def _figures_section(result, rank_at, top):
    figures = [plots.spectrum(result), plots.reliability_curve(result),
               plots.importance(result, rank_at, top), plots.bim_heatmap(result, rank_at, top)]
    if names.PAIRWISE in result:
        figures.append(plots.pairwise(result))
    drawn = "".join(_figure(figure) for figure in figures)
    return f'<section id="figures">\n<h2>Figures</h2>\n{drawn}</section>\n'
