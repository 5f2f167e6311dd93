"""Figures of results with matplotlib, without a display (each figure draws on its own Agg
canvas, whatever backend pyplot would use), in one style for papers.

Each function takes a result (estimate, exact, read_result) or the path of a result file
and returns a matplotlib Figure. Titles say what is shown and which vertices must be
connected; the run's facts (file, N, seed, method) stand in a caption line and in the
file's metadata. `save(figure, path)` writes PNG, SVG or PDF by the name; `svg_text`
gives the SVG for a web page.
"""

import functools
import html
import io
import re
import textwrap

import matplotlib
import numpy as np
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from matplotlib.ticker import MaxNLocator

from . import names
from .analysis import Result, reliability
from .instance import printable
from .results import read_result

# The formats a figure is written in, by the file's name.
FIGURE_SUFFIXES = (".png", ".svg", ".pdf")
DEFAULT_DPI = 300
# Unavailabilities of an SRLG, 1 - p, from a millionth to certain failure.
DEFAULT_UNAVAILABILITIES = np.logspace(-6, 0, 121)
# One figure is one column of a two-column journal page at most; overview pages span both.
FIGURE_SIZE = (5.0, 3.4)
PAGE_SIZE = (10.0, 7.0)
# Journal conventions: small serif-free type, no box around the plot, fonts embedded in a
# PDF as TrueType (Type 3 fonts are refused by some publishers), and SVG ids that do not
# change from one run to the next.
STYLE = {
    "font.size": 8, "axes.titlesize": 9, "axes.labelsize": 8, "legend.fontsize": 7,
    "xtick.labelsize": 7, "ytick.labelsize": 7, "figure.labelsize": 7,
    "axes.spines.top": False, "axes.spines.right": False, "legend.frameon": False,
    "lines.linewidth": 1.2, "lines.markersize": 3, "grid.alpha": 0.3,
    "pdf.fonttype": 42, "svg.hashsalt": "varnak",
}
# The most SRLGs in the BIM figure row by row; the others are summarised in two rows.
DEFAULT_TOP = 15
# An interval counts as visible when it spans this share of a decade on its log axis; one
# that does not is not listed in the legend.
VISIBLE_SPAN = 0.02
# About as many characters of the caption's small type as fit in an inch.
CAPTION_CHARACTERS_PER_INCH = 20
# Past the first j at which this share of failures disconnect, the figures by SRLGs down
# stop; they show at least MIN_SHOWN values of j.
NEARLY_ALL = 0.999
MIN_SHOWN = 5
# Colours by meaning, the same in every figure.
NETWORK_COLOUR = "tab:blue"
PAIRS_COLOUR = "tab:orange"
RELIABILITY_COLOUR = "tab:red"
IMPORTANCE_COLOUR = "tab:green"


def _result(source):
    return source if isinstance(source, Result) else read_result(source)


def _free_connected(result, free_connected):
    """free_connected is for spectra from an XML file; every other result tells it."""
    return free_connected if result[names.METHOD] == names.METHOD_XML else None


def styled(draw):
    """Draws under the figures' one style: matplotlib reads its parameters as each artist
    is made, so the style has to be in force while a figure is drawn."""
    @functools.wraps(draw)
    def draw_styled(*args, **kwargs):
        with matplotlib.rc_context(STYLE):
            return draw(*args, **kwargs)
    return draw_styled


def new_figure(size=FIGURE_SIZE):
    figure = Figure(figsize=size, layout="constrained")
    FigureCanvasAgg(figure)
    return figure


def figure_and_axes(ax, size=FIGURE_SIZE):
    """The figure and axes to draw on, and whether the figure is this drawing's own (and so
    takes its caption)."""
    if ax is not None:
        return ax.figure, ax, False
    figure = new_figure(size)
    return figure, figure.add_subplot(), True


def drawn(text):
    """`text` as matplotlib is to draw it: control characters escaped, as no font has a
    glyph for them, and "$" escaped, as a pair of them would start mathematics in which a
    name such as "$\\x$" cannot be drawn at all."""
    return printable(text).replace("$", r"\$")


def srlg_label(srlg, srlg_names):
    """"SRLG 17", or "SRLG 17 duct at Denver" where the instance names it."""
    name = (srlg_names or {}).get(int(srlg))
    return f"SRLG {int(srlg)}" + (f" {drawn(name)}" if name else "")


def _listed(items, most=3):
    """"a, b and c", or "a, b, c and 4 more" past `most` items."""
    items = list(items)
    if len(items) > most:
        return ", ".join(items[:most]) + f" and {len(items) - most} more"
    return items[0] if len(items) == 1 else ", ".join(items[:-1]) + " and " + items[-1]


def vertices_that_count(result):
    """Whose connection counts: "all vertices", "terminals Chicago, Houston and Seattle";
    None for an XML file, which does not say."""
    if result[names.METHOD] == names.METHOD_XML:
        return None
    terminals = result.get(names.TERMINALS)
    if terminals is None or len(terminals) == 0:
        return "all vertices"
    vertex_names = result.get(names.VERTEX_NAMES) or {}
    shown = [drawn(vertex_names.get(int(v), str(int(v)))) for v in terminals]
    return f"terminals {_listed(shown)}"


def connectivity(result):
    """What counts as connected: "all vertices connected", "terminals Chicago, Houston and
    Seattle connected"; None for an XML file, which does not say."""
    said = vertices_that_count(result)
    return f"{said} connected" if said else None


def _title(result, what):
    said = connectivity(result)
    return f"{what}, {said}" if said else what


def facts(result):
    """The run's facts for a caption: its file, size, method, and for an estimate N and
    the seed."""
    name = result[names.INSTANCE] or result[names.RESULTS_FILE] or result.file_name
    count = result[names.SRLG_COUNT]
    parts = [printable(name)] if name else []
    parts.append(f"{count} SRLG" + ("" if count == 1 else "s"))
    parts.append(method_facts(result))
    return "; ".join(parts)


def method_facts(result):
    """How the values were found: "exact (diagram)", "estimate from N = 100,000 samples,
    seed 1; 95% Clopper-Pearson intervals", or that they come from an XML file."""
    method = result[names.METHOD]
    if method == names.METHOD_ESTIMATE:
        return (f"estimate from N = {result.N:,} samples, seed {result.seed}; "
                "95% Clopper-Pearson intervals")
    if method == names.METHOD_EXACT:
        how = result.get(names.EXACT_METHOD)
        return "exact" + (f" ({how})" if how else "")
    return "Varnak XML result: six decimals, no intervals"


def set_caption(figure, title, text):
    """The facts in a small line under the figure, and with the title in the metadata that
    save() writes into the file."""
    # Wrapped to the figure's width: the line is laid out, not shrunk, and would run off.
    width = int(figure.get_figwidth() * CAPTION_CHARACTERS_PER_INCH)
    figure.supxlabel(textwrap.fill(drawn(text), width), x=0.01, ha="left",
                     fontsize="x-small", color="0.35")
    figure.varnak_metadata = {"Title": printable(title), "Description": printable(text)}


def _caption(figure, result, title):
    set_caption(figure, title, facts(result))


def _set_title(figure, ax, own, result, what):
    """Titles the axes by what they show; a figure of its own also takes the caption of
    the run's facts."""
    title = _title(result, what)
    ax.set_title(title)
    if own:
        _caption(figure, result, title)


def _visible(low, high):
    """Whether an interval would show on a log axis beyond the line it surrounds."""
    low, high = np.asarray(low, dtype=float), np.asarray(high, dtype=float)
    keep = (low > 0) & (high > 0)
    return bool(keep.any() and (np.log10(high[keep] / low[keep]) > VISIBLE_SPAN).any())


def _log_floor(values):
    """The lowest a log axis goes to show `values`: a decade under their smallest share
    above 0, so that an interval from 0 reaches the bottom."""
    positive = np.asarray(values, dtype=float)
    positive = positive[positive > 0]
    return positive.min() / 10 if positive.size else 1e-6


def shown_down(values):
    """The numbers of SRLGs down worth drawing for `values` by k up (a spectrum, or the
    shares of pairs connected): up to the first j at which nearly every failure
    disconnects (or all of them, when none comes), since past it the figures say nothing
    more, and a network of hundreds of SRLGs would otherwise squeeze where they rise into a
    sliver."""
    shares = 1.0 - np.asarray(values, dtype=float)[::-1]
    full = np.flatnonzero(shares >= NEARLY_ALL)
    return shares.size if full.size == 0 else max(int(full[0]) + 1, min(MIN_SHOWN, shares.size))


def _down_axis(ax, size, shown):
    ax.xaxis.set_major_locator(MaxNLocator(integer=True))
    ax.set_xlim(-0.5, shown - 0.5)
    ax.set_xlabel("j, SRLGs down (n - k, k up)" if shown == size
                  else f"j, SRLGs down (n - k, k up)\npast j = {shown - 1}, at least "
                       f"{NEARLY_ALL:.1%} of failures disconnect")


def _draw_shares_down(ax, shares, low, high, colour, label, interval_label):
    """Shares of failures by the number of SRLGs down, on a log scale: the share with each
    j down is the entry for n - j up. Zeros, which a log scale cannot show, are left out
    and named in the legend; the interval is drawn where it is known and listed where it
    shows."""
    size = len(shares)
    j = size - np.arange(1, size + 1)
    shares = np.asarray(shares, dtype=float)
    positive = shares > 0
    if low is not None:
        floor = _log_floor(np.concatenate([shares, high]))
        shown_low = np.clip(low, floor, None)
        visible = _visible(shown_low, high)
        ax.fill_between(j, shown_low, np.clip(high, floor, None), step="mid", alpha=0.2,
                        color=colour, linewidth=0,
                        label=interval_label if visible else None)
    ax.plot(j[positive], shares[positive], "o-", color=colour, label=label)
    return j, positive


@styled
def spectrum(source, ax=None):
    """The share of failures of j SRLGs that disconnect the network, against j, on a log
    scale, so that the few failures near j = 0 that already cut the network show: the
    first j where it rises is the size of the smallest SRLG cut set. An estimate also
    shows each entry's 95% Clopper-Pearson interval."""
    result = _result(source)
    figure, ax, own = figure_and_axes(ax)
    values = np.asarray(result.spectrum, dtype=float)
    low = high = None
    if names.WILSON_LOW in result:
        low, high = 1.0 - np.asarray(result.wilson_high), 1.0 - np.asarray(result.wilson_low)
    j, positive = _draw_shares_down(ax, 1.0 - values, low, high, NETWORK_COLOUR,
                                    "share disconnected", "95% interval")
    _note_zeros(ax, j, positive, result[names.METHOD] == names.METHOD_ESTIMATE)
    ax.set_yscale("log")
    _down_axis(ax, values.size, shown_down(values))
    ax.set_ylabel("share of j-SRLG failures that disconnect")
    ax.grid(True, which="major")
    ax.legend(loc="best")
    _set_title(figure, ax, own, result, "Spectrum")
    return figure


def _note_zeros(ax, j, positive, sampled):
    """Names in the legend the j with no disconnecting failure, which a log scale cannot
    show: below the first j that has one, every SRLG cut set is larger."""
    zeros = np.sort(j[~positive])
    if zeros.size == 0:
        return
    where = f"j = {zeros[0]}" if zeros.size == 1 else f"j = {zeros[0]} to {zeros[-1]}"
    if zeros.size > 1 and zeros[-1] - zeros[0] + 1 != zeros.size:
        where = f"{zeros.size} values of j"
    said = "no sampled failure disconnects" if sampled else "no failure disconnects"
    ax.plot([], [], " ", label=f"{where}: {said}")


@styled
def reliability_curve(source, ax=None, unavailabilities=None, free_connected=None):
    """1 - R(p) against 1 - p, both on log scales, so that availabilities near 1 show:
    a network whose unavailability falls as (1-p)^2 has its cut sets of two SRLGs. An
    estimate also shows the 95% interval of R(p); a result with pairwise shares also the
    expected share of terminal pairs that cannot reach each other."""
    result = _result(source)
    figure, ax, own = figure_and_axes(ax)
    q = DEFAULT_UNAVAILABILITIES if unavailabilities is None else np.asarray(unavailabilities)
    curve = reliability(result, p=1.0 - q, free_connected=_free_connected(result, free_connected))
    points = curve.reliability
    if points.R_low is not None and result[names.METHOD] != names.METHOD_EXACT:
        low, high = 1.0 - points.R_high, 1.0 - points.R_low
        ax.fill_between(q, low, high, alpha=0.2, color=RELIABILITY_COLOUR, linewidth=0,
                        label="95% interval" if _visible(low, high) else None)
    ax.plot(q, points.unreliability, color=RELIABILITY_COLOUR, label="1 - R(p), network split")
    if names.PAIRWISE in curve:
        ax.plot(q, 1.0 - np.asarray(curve.pairwise), color=PAIRS_COLOUR, linestyle="--",
                label="share of terminal pairs apart")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("1 - p, unavailability of each SRLG")
    ax.set_ylabel("1 - R(p), network unavailability")
    ax.grid(True, which="major")
    ax.legend(loc="lower right")
    _set_title(figure, ax, own, result, "Unavailability")
    return figure


def _ranking(result, p, free_connected=None):
    return reliability(result, p=[p], rank_at=p,
                       free_connected=_free_connected(result, free_connected)).importance


@styled
def importance(source, p=0.99, top=DEFAULT_TOP, ax=None, free_connected=None):
    """The `top` SRLGs by Birnbaum importance at p, most important on top; an estimate also
    shows each importance's 95% interval, and names the SRLGs whose rank it resolves."""
    result = _result(source)
    figure, ax, own = figure_and_axes(ax)
    ranking = _ranking(result, p, free_connected)
    shown = slice(0, top if top else None)
    values = ranking.importance[shown]
    positions = np.arange(values.size)
    sampled = ranking.importance_low is not None and \
        result[names.METHOD] != names.METHOD_EXACT
    if sampled:
        errors = [values - ranking.importance_low[shown], ranking.importance_high[shown] - values]
        ax.barh(positions, values, xerr=np.clip(errors, 0, None), color=IMPORTANCE_COLOUR,
                capsize=2, error_kw={"elinewidth": 0.8})
    else:
        ax.barh(positions, values, color=IMPORTANCE_COLOUR)
    resolved = ranking.resolved
    marks = [" *" if sampled and resolved is not None and resolved[i] else ""
             for i in range(values.size)]
    srlg_names = result.get(names.SRLG_NAMES)
    ax.set_yticks(positions, [srlg_label(s, srlg_names) + mark
                              for s, mark in zip(ranking.srlg[shown], marks)])
    ax.invert_yaxis()
    label = f"Birnbaum importance at p = {p:g}: R(p | up) - R(p | down)"
    if sampled:
        label += "; bars: 95% intervals"
    if any(marks):
        label += "\n* rank resolved: its interval is apart from every other SRLG's"
    for line in tie_lines(ranking.tie_group, ranking.importance, values.size):
        label += "\n" + line
    ax.set_xlabel(label)
    ax.grid(True, axis="x")
    what = f"Top {values.size} of {len(ranking.srlg)} SRLGs by importance" \
        if values.size < len(ranking.srlg) else "SRLGs by importance"
    _set_title(figure, ax, own, result, what)
    return figure


def tie_lines(tie_groups, values, shown):
    """"ranks 1 to 15: 15 SRLGs tie at 0.963" for each group of exact ties that reaches
    the first `shown` ranks, counted over every rank, as the text report says it, so that
    equal bars are not read as a ranking."""
    lines = []
    first = 0
    while first < min(shown, len(tie_groups)):
        end = first + 1
        while end < len(tie_groups) and tie_groups[first] is not None and \
                tie_groups[end] == tie_groups[first]:
            end += 1
        if tie_groups[first] is not None and end - first > 1:
            lines.append(f"ranks {first + 1} to {end}: {end - first} SRLGs tie at "
                         f"{values[first]:.6g}"
                         + (f" ({shown - first} shown)" if end > shown else ""))
        first = end
    return lines


@styled
def bim_heatmap(source, p=0.99, top=DEFAULT_TOP, ax=None, free_connected=None):
    """The BIM spectra as a heat map, one row per SRLG, the most important at p on top, and
    one column per number of SRLGs down. Past `top` rows the other SRLGs are summarised in
    two rows, their median and their maximum at each j, so that hundreds of SRLGs stay
    readable; top=0 shows every row."""
    result = _result(source)
    figure, ax, own = figure_and_axes(ax)
    table = np.asarray(result.bim_spectra, dtype=float)
    size = table.shape[0]
    order = np.asarray(_ranking(result, p, free_connected).srlg, dtype=int)
    # Columns by SRLGs down: column j holds the entry for n - j up.
    by_down = table[:, ::-1]
    srlg_names = result.get(names.SRLG_NAMES)
    shown = order if not top or top >= size else order[:top]
    rows = [by_down[s - 1] for s in shown]
    labels = [srlg_label(s, srlg_names) for s in shown]
    others = order[len(shown):]
    if others.size:
        rest = by_down[others - 1]
        rows += [np.median(rest, axis=0), rest.max(axis=0)]
        labels += [f"median of the other {others.size}", f"maximum of the other {others.size}"]
    image = ax.imshow(np.array(rows), aspect="auto", origin="upper", cmap="viridis",
                      vmin=0.0, vmax=1.0, interpolation="nearest",
                      extent=(-0.5, size - 0.5, len(rows) - 0.5, -0.5))
    if others.size:
        ax.axhline(len(shown) - 0.5, color="white", linewidth=1.5)
    figure.colorbar(image, ax=ax, label="P(connected and SRLG up | k up)")
    _down_axis(ax, size, shown_down(result.spectrum))
    ax.set_yticks(np.arange(len(rows)), labels, fontsize="x-small")
    ax.set_ylabel(f"SRLGs by importance at p = {p:g}")
    _set_title(figure, ax, own, result, "BIM spectra")
    return figure


@styled
def pairwise(source, ax=None):
    """The expected share of terminal pairs that cannot reach each other against the number
    of SRLGs down, beside the share of failures that split the network at all, both on a
    log scale: how much of the network a failure of j SRLGs cuts off, against whether it
    cuts any. Needs a result run with pairwise (--pairwise)."""
    result = _result(source)
    if names.PAIRWISE not in result:
        raise ValueError("the result holds no pairwise shares; run estimate or exact with "
                         "pairwise (--pairwise)")
    figure, ax, own = figure_and_axes(ax)
    shares = 1.0 - np.asarray(result.pairwise, dtype=float)
    low = high = None
    if result.get(names.PAIRWISE_LOW) is not None:
        low = 1.0 - np.asarray(result.pairwise_high, dtype=float)
        high = 1.0 - np.asarray(result.pairwise_low, dtype=float)
    j, positive = _draw_shares_down(ax, shares, low, high, PAIRS_COLOUR,
                                    "share of terminal pairs apart", "95% interval, pairs")
    split = 1.0 - np.asarray(result.spectrum, dtype=float)
    ax.plot(j[split > 0], split[split > 0], "--", color=NETWORK_COLOUR,
            label="share of failures that split the network")
    _note_zeros(ax, j, positive, result[names.METHOD] == names.METHOD_ESTIMATE)
    ax.set_yscale("log")
    _down_axis(ax, shares.size, shown_down(result.pairwise))
    ax.set_ylabel("expected share after j SRLGs down")
    ax.grid(True, which="major")
    ax.legend(loc="best")
    title = f"Pairwise spectrum, pairs among {vertices_that_count(result)}"
    ax.set_title(title)
    if own:
        _caption(figure, result, title)
    return figure


@styled
def overview(source, p=0.99, top=DEFAULT_TOP, free_connected=None):
    """The spectrum, unavailability, importance and BIM figures on one page."""
    result = _result(source)
    figure = new_figure(PAGE_SIZE)
    axes = figure.subplots(2, 2)
    spectrum(result, axes[0][0])
    reliability_curve(result, axes[0][1], free_connected=free_connected)
    importance(result, p, top, axes[1][0], free_connected=free_connected)
    bim_heatmap(result, p, top, axes[1][1], free_connected=free_connected)
    _caption(figure, result, _title(result, "Spectrum, unavailability and importance"))
    return figure


# Each figure by the name the plot command and the report give it.
FIGURES = {"spectrum": spectrum, "reliability": reliability_curve, "importance": importance,
           "bim": bim_heatmap, "pairwise": pairwise}


def _metadata(figure, suffix):
    """The figure's title and facts under the keys each format keeps: PDF has a Subject
    where PNG and SVG have a Description."""
    given = dict(getattr(figure, "varnak_metadata", {}))
    if suffix == ".pdf" and "Description" in given:
        given["Subject"] = given.pop("Description")
    return given


def _with_hover_texts(svg, figure):
    """Puts a <title> in each group that figure.hover_texts names by its id, which browsers
    show when the pointer rests on it."""
    texts = getattr(figure, "hover_texts", {})

    def titled(match):
        text = texts.get(match.group(1))
        return match.group(0) if text is None else \
            f"{match.group(0)}\n   <title>{html.escape(printable(text))}</title>"
    return re.sub(r'<g id="([^"]+)">', titled, svg) if texts else svg


def svg_text(figure):
    """The figure as SVG text with its hover names, fonts left to the reader (smaller, and
    the words stay words), for a web page."""
    buffer = io.StringIO()
    with matplotlib.rc_context({**STYLE, "svg.fonttype": "none"}):
        figure.savefig(buffer, format="svg", metadata=_metadata(figure, ".svg"))
    return _with_hover_texts(buffer.getvalue(), figure)


def save(figure, path, dpi=DEFAULT_DPI):
    """Writes the figure; the format follows the name (.png, .svg or .pdf), and a PNG has
    `dpi` dots per inch (300 by default, as journals ask for). The title and the run's
    facts go into the file's metadata."""
    suffix = next((s for s in FIGURE_SUFFIXES if str(path).lower().endswith(s)), None)
    if suffix is None:
        raise ValueError(f"output \"{printable(str(path))}\" does not end in .png, .svg "
                         "or .pdf")
    with matplotlib.rc_context(STYLE):
        if suffix == ".svg":
            buffer = io.StringIO()
            figure.savefig(buffer, format="svg", metadata=_metadata(figure, suffix))
            with open(path, "w", encoding="utf-8") as file:
                file.write(_with_hover_texts(buffer.getvalue(), figure))
        else:
            figure.savefig(path, dpi=dpi, metadata=_metadata(figure, suffix))
