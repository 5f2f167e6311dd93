"""Figures from an XML result file, an estimate's and exact's JSON and CSV, as PNG, SVG
and PDF, and what they say: titles, captions, legends, tick labels and file metadata."""

import subprocess
import sys
import warnings
import zlib
from collections import namedtuple

import pytest

import varnak
from varnak import plots
from varnak.__main__ import main
from conftest import EXAMPLES, TOOLS_DATA

ABILENE = EXAMPLES / "abilene.txt"
RING4 = EXAMPLES / "ring4.txt"
RING4_NAMED = TOOLS_DATA / "ring4_named.txt"
SOURCES = ["xml", "estimate", "estimate_csv", "exact", "exact_csv"]


@pytest.fixture(scope="module")
def result_files(tmp_path_factory, varnak_tools, varnak_program):
    """Abilene's results as each program writes them; the reports carry pairwise shares,
    the estimates for three terminals."""
    folder = tmp_path_factory.mktemp("results")
    files = {"xml": folder / "abilene.xml", "estimate": folder / "estimate.json",
             "estimate_csv": folder / "estimate.csv", "exact": folder / "exact.json",
             "exact_csv": folder / "exact.csv"}
    subprocess.run([varnak_program, "--graph", ABILENE, "--N", "2000", "--seed", "3",
                    "--outpath", files["xml"]], check=True, capture_output=True)
    estimate = ["estimate", "--graph", ABILENE, "--N", 2000, "--seed", 3, "--pairwise",
                "--terminals", "1,4,9", "--format"]
    files["estimate"].write_text(varnak_tools(*estimate, "json").stdout)
    files["estimate_csv"].write_text(varnak_tools(*estimate, "csv").stdout)
    exact = ["exact", "--graph", ABILENE, "--pairwise", "--format"]
    files["exact"].write_text(varnak_tools(*exact, "json").stdout)
    files["exact_csv"].write_text(varnak_tools(*exact, "csv").stdout)
    return files


def is_png(path):
    return path.read_bytes().startswith(b"\x89PNG\r\n\x1a\n")


def is_svg(path):
    return b"<svg" in path.read_bytes()[:2000]


def is_pdf(path):
    return path.read_bytes().startswith(b"%PDF-")


FORMATS = [(".png", is_png), (".svg", is_svg), (".pdf", is_pdf)]


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize("suffix, check", FORMATS)
def test_plot_command_writes_the_page_of_every_result_kind_in_every_format(
        result_files, tmp_path, source, suffix, check):
    output = tmp_path / f"figure{suffix}"
    assert main(["plot", str(result_files[source]), "-o", str(output), "--dpi", "40"]) == 0
    assert check(output)


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize("kind", list(plots.FIGURES))
def test_plot_command_draws_every_figure_of_every_result_kind(result_files, tmp_path, capsys,
                                                              source, kind):
    # Each figure goes into each format from one result kind or another (a Latin square),
    # since writing is the same for every figure and takes most of the time.
    suffix, check = FORMATS[(list(plots.FIGURES).index(kind) + SOURCES.index(source)) % 3]
    output = tmp_path / f"figure{suffix}"
    arguments = ["plot", str(result_files[source]), "-o", str(output), "--kind", kind,
                 "--dpi", "40"]
    if kind == "pairwise" and source == "xml":
        assert main(arguments) == 1
        assert "holds no pairwise shares" in capsys.readouterr().err
        assert not output.exists()
    else:
        assert main(arguments) == 0
        assert check(output)


def png_text(path):
    """The PNG's text chunks (tEXt, and zTXt as a writer may compress them)."""
    data, texts, position = path.read_bytes(), {}, 8
    while position < len(data):
        length = int.from_bytes(data[position:position + 4], "big")
        kind, body = data[position + 4:position + 8], data[position + 8:position + 8 + length]
        if kind in (b"tEXt", b"zTXt"):
            key, value = body.split(b"\0", 1)
            texts[key.decode()] = (value if kind == b"tEXt"
                                   else zlib.decompress(value[1:])).decode("latin-1")
        position += 12 + length
    return texts


def caption(figure):
    """The line under the figure."""
    return "\n".join(text.get_text() for text in figure.texts)


def test_the_run_facts_stand_in_the_caption_and_the_metadata(result_files, tmp_path):
    """The title says what is drawn and what must connect; the file, N and seed stand in
    the caption line and in each format's metadata, not in the title."""
    figure = plots.spectrum(varnak.read_result(result_files["estimate"]))
    title = figure.axes[0].get_title()
    assert title == "Spectrum, terminals 1, 4 and 9 connected"
    facts = caption(figure)
    assert "abilene.txt" in facts and "N = 2,000" in facts and "seed 3" in facts
    for suffix, _ in FORMATS:
        plots.save(figure, tmp_path / f"figure{suffix}", dpi=40)
    texts = png_text(tmp_path / "figure.png")
    assert texts["Title"] == title and texts["Description"] == facts
    svg = (tmp_path / "figure.svg").read_text()
    assert f"<dc:title>{title}</dc:title>" in svg and "N = 2,000" in svg
    assert f"/Title ({title})".encode() in (tmp_path / "figure.pdf").read_bytes()


def test_titles_name_the_terminals_the_instance_names():
    exact = varnak.exact(RING4_NAMED, terminals=[1, 2], pairwise=True)
    for kind, draw in plots.FIGURES.items():
        title = draw(exact).axes[0].get_title()
        said = "pairs among terminals Rolla and St. Louis" if kind == "pairwise" \
            else "terminals Rolla and St. Louis connected"
        assert title.endswith(", " + said), title
    assert "exact" in caption(plots.spectrum(exact))


def legend(figure):
    return [text.get_text() for text in figure.axes[0].get_legend().get_texts()]


def test_the_spectrum_is_drawn_by_srlgs_down_with_its_zeros_named():
    """Abilene with every SRLG up is connected: the share that disconnects is 0 at j = 0,
    which the log scale leaves out and the legend says; exact values list no interval."""
    exact = varnak.exact(ABILENE)
    ax = plots.spectrum(exact).axes[0]
    assert ax.get_yscale() == "log"
    assert ax.get_xlabel().startswith("j, SRLGs down")
    assert legend(ax.figure) == ["share disconnected", "j = 0: no failure disconnects"]
    line = ax.get_lines()[0]
    assert line.get_xdata()[-1] == 1
    assert line.get_ydata()[-1] == pytest.approx(1 - exact.spectrum[-2])


@pytest.mark.parametrize("n, listed", [(200, True), (10**6, False)])
def test_an_interval_is_listed_when_it_shows(n, listed):
    """A million samples leave the interval of a ring's R(p) thinner than its line."""
    ring = varnak.Instance(4, [(1, 2), (2, 3), (3, 4), (4, 1)], [[1], [2], [3], [4]])
    figure = plots.reliability_curve(varnak.estimate(ring, n, seed=1),
                                     unavailabilities=[0.1, 0.2, 0.5])
    assert ("95% interval" in legend(figure)) is listed


def test_the_bim_figure_shows_the_top_rows_and_summarises_the_others():
    exact = varnak.exact(ABILENE)
    ranking = varnak.reliability(exact, p=[0.9], rank_at=0.9).importance
    ax = plots.bim_heatmap(exact, p=0.9, top=5).axes[0]
    labels = [tick.get_text() for tick in ax.get_yticklabels()]
    assert labels == [f"SRLG {s}" for s in ranking.srlg[:5]] + [
        "median of the other 13", "maximum of the other 13"]
    rows = ax.get_images()[0].get_array()
    # The first row is the most important SRLG's BIM spectrum by SRLGs down: k = n first.
    assert rows[0][0] == pytest.approx(exact.bim_spectra[ranking.srlg[0] - 1][-1])
    assert len(plots.bim_heatmap(exact, top=0).axes[0].get_yticklabels()) == 18


def test_figures_by_srlgs_down_stop_where_nearly_every_failure_disconnects():
    """A path of 30 SRLGs is cut by any one: past the first few j the figures say nothing
    more, and the axis says where it stops."""
    path = varnak.Instance(31, [(v, v + 1) for v in range(1, 31)], [[e] for e in range(1, 31)])
    exact = varnak.exact(path)
    for draw in (plots.spectrum, plots.bim_heatmap):
        ax = draw(exact).axes[0]
        assert ax.get_xlim()[1] < 29
        assert "of failures disconnect" in ax.get_xlabel()


def test_the_pairwise_figure_needs_pairwise_shares():
    exact = varnak.exact(RING4_NAMED, pairwise=True)
    assert legend(plots.pairwise(exact))[:2] == ["share of terminal pairs apart",
                                                  "share of failures that split the network"]
    with pytest.raises(ValueError, match="holds no pairwise shares"):
        plots.pairwise(varnak.exact(RING4_NAMED))


def test_a_name_with_control_characters_and_dollars_is_drawn_escaped(tmp_path):
    # ESC has no glyph in any font; "$\\x$" would be mathematics that cannot be drawn.
    instance = varnak.Instance(2, [(1, 2)], [[1]], name="net$\\x$\x1b[2J")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        figure = plots.overview(varnak.exact(instance))
        plots.save(figure, tmp_path / "figure.png")
    assert caption(figure).startswith("net\\$\\x\\$\\x1b[2J; 1 SRLG; exact")


@pytest.mark.parametrize("make", [
    lambda: varnak.exact(RING4_NAMED),
    lambda: varnak.estimate(RING4_NAMED, 2000, seed=3),
])
def test_figures_name_the_srlgs_the_instance_names(make):
    """SRLG 2 is named "duct at St. Louis", so its labels say so; the others keep ids."""
    figure = plots.overview(make(), p=0.9)
    labels = {ax.get_title().split(",")[0]: [tick.get_text() for tick in ax.get_yticklabels()]
              for ax in figure.axes}
    importance, heat_map = labels["SRLGs by importance"], labels["BIM spectra"]
    for ticks in (importance, heat_map):
        assert any(tick.startswith("SRLG 2 duct at St. Louis") for tick in ticks), ticks
        assert any(tick.startswith("SRLG 1") and "duct" not in tick for tick in ticks), ticks


@pytest.mark.parametrize("arguments, message", [
    (["-o", "figure.eps"], "does not end in .png, .svg or .pdf"),
    (["-o", "figure.png", "--rank-at", "2"], "--rank-at is 2.0; expected a number from 0 to 1"),
    # --p is --rank-at's older name.
    (["-o", "figure.png", "--p", "-1"], "--rank-at is -1.0; expected a number from 0 to 1"),
    (["-o", "figure.png", "--dpi", "5"], "--dpi is 5; expected a whole number from 10 to 2400"),
])
def test_plot_command_refuses(result_files, capsys, arguments, message):
    assert main(["plot", str(result_files["exact"]), *arguments]) == 1
    assert message in capsys.readouterr().err


# Reports that no run writes, each made from one that exact or estimate wrote for the ring
# (lines as they write them), and the refusal every door gives: where it stands and why.
Broken = namedtuple("Broken", "name make line message")
NESTED = "[" * 5000 + "]" * 5000


def _changed(command, old, new):
    def make(reports):
        assert old in reports[command]
        return reports[command].replace(old, new, 1)
    return make


BROKEN_REPORTS = [
    Broken("spectrum_not_shares", _changed("exact", "[0, 0.66666666666666663, 1]", "[5, -1, NaN]"),
           22, 'value 1 of "spectrum" is "5"; expected a share from 0 to 1'),
    Broken("spectrum_not_its_counts", _changed("exact", "0.66666666666666663", "0.6667"), 22,
           'value 2 of "spectrum" is "0.6667"; expected 0.66666666666666663, "connected" / '
           '"subsets" = 2 / 3'),
    Broken("bim_row_below_zero", _changed("exact", "[0, 0.33333333333333331, 1]",
                                          "[0, -0.99, 1]"),
           26, 'value 2 of row 1 of "bim_spectra" is "-0.99"; expected a share from 0 to 1'),
    Broken("two_values_for_three_srlgs",
           _changed("exact", "[0, 0.66666666666666663, 1]", "[0.66666666666666663, 1]"), 0,
           'srlg_count is 3, but "spectrum" holds 2 values'),
    Broken("free_edges_connect_maybe",
           _changed("exact", '"free_edges_connect": false', '"free_edges_connect": "maybe"'), 12,
           '"free_edges_connect" is the string "maybe"; expected true or false'),
    Broken("nested_where_a_value_is_due",
           _changed("exact", "[0, 0.66666666666666663, 1]", NESTED), 22,
           'value 1 of "spectrum" is "' + "[" * 20 + '"; expected a number'),
    Broken("nested_under_a_key_of_its_own",
           _changed("exact", '"confidence_level"', f'"x": {NESTED},\n  "confidence_level"'), 14,
           'the value of "x" is not JSON (or is nested more than 64 deep)'),
    Broken("cut_short", lambda reports: reports["exact"][:reports["exact"].index("0.666")], 22,
           'value 2 of "spectrum" is nothing (the report ends); expected a number'),
    Broken("another_command", _changed("exact", '"command": "exact"', '"command": "cuts"'), 2,
           '"command" is the string "cuts"; expected "estimate" or "exact"'),
    Broken("estimate_n_in_a_string", _changed("estimate", '"N": 100,', '"N": "100",'), 7,
           '"N" is the string "100"; expected a whole number from 1 to 2147483647'),
    Broken("estimate_without_srlg_count", lambda reports: '{"command": "estimate"}', 0,
           'no "srlg_count"'),
]


@pytest.fixture(scope="module")
def ring_reports(varnak_tools):
    return {"exact": varnak_tools("exact", "--graph", RING4, "--format", "json").stdout,
            "estimate": varnak_tools("estimate", "--graph", RING4, "--N", 100, "--seed", 4,
                                     "--format", "json").stdout}


@pytest.mark.parametrize("case", BROKEN_REPORTS, ids=lambda case: case.name)
def test_reports_no_run_writes_are_refused_by_every_door(varnak_tools, ring_reports, tmp_path,
                                                         capsys, case):
    """read_result, python3 -m varnak plot and varnak-tools reliability --results read
    reports with one reader: each refuses with the same one line, naming the file, the line
    and the value as written."""
    path = tmp_path / "report.json"
    path.write_text(case.make(ring_reports))
    with pytest.raises(varnak.VarnakError) as raised:
        varnak.read_result(path)
    message = str(raised.value)
    where = f"{path} line {case.line}: " if case.line else f"{path}: "
    assert message.startswith(where + case.message), message
    assert (raised.value.path, raised.value.line) == (str(path), case.line)

    figure = tmp_path / "figure.png"
    assert main(["plot", str(path), "-o", str(figure)]) == 1
    assert capsys.readouterr().err == f"varnak plot: {message}\n"
    assert not figure.exists()

    tools = varnak_tools("reliability", "--results", path, "--p", 0.5, check=False)
    assert (tools.returncode, tools.stderr) == (1, f"varnak-tools reliability: {message}\n")


@pytest.mark.parametrize("case", [case for case in BROKEN_REPORTS
                                  if case.name in ("spectrum_not_shares",
                                                   "nested_under_a_key_of_its_own")],
                         ids=lambda case: case.name)
def test_plot_command_ends_on_one_line_for_an_impossible_report(ring_reports, tmp_path, case):
    """As a person runs it: exit code 1 and one line, not a traceback or a figure."""
    path = tmp_path / "report.json"
    path.write_text(case.make(ring_reports))
    process = subprocess.run([sys.executable, "-m", "varnak", "plot", str(path), "-o",
                              str(tmp_path / "figure.png")], capture_output=True, text=True)
    assert process.returncode == 1
    assert process.stderr.count("\n") == 1 and process.stderr.startswith("varnak plot: ")
    assert case.message in process.stderr


def test_an_xml_file_that_varnak_does_not_write_is_refused(tmp_path):
    path = tmp_path / "result.xml"
    path.write_text("<VARNAK><SRLGNUM>x</SRLGNUM></VARNAK>")
    with pytest.raises(varnak.VarnakError, match="line 1"):
        varnak.read_result(path)


@pytest.mark.parametrize("arguments, width", [([], 10 * 300), (["--dpi", "100"], 10 * 100)])
def test_a_png_has_the_dots_per_inch_asked(result_files, tmp_path, arguments, width):
    output = tmp_path / "figure.png"
    assert main(["plot", str(result_files["exact"]), "-o", str(output), *arguments]) == 0
    # The width in pixels stands in the PNG's header chunk, after its signature.
    assert int.from_bytes(output.read_bytes()[16:20], "big") == round(width)


def test_tied_importances_are_said_to_tie():
    """Every link of a ring its own SRLG: all tie, exactly, and the figure says so rather
    than drawing a ranking, counted past the bars shown; a ring with one SRLG of two links
    ranks that one alone first."""
    ring = varnak.Instance(5, [(v, v % 5 + 1) for v in range(1, 6)], [[v] for v in range(1, 6)])
    label = plots.importance(varnak.exact(ring), p=0.9, top=3).axes[0].get_xlabel()
    assert "ranks 1 to 5: 5 SRLGs tie at 0.2916 (3 shown)" in label
    duct = varnak.Instance(5, [(v, v % 5 + 1) for v in range(1, 6)], [[1, 2], [3], [4], [5]])
    label = plots.importance(varnak.exact(duct), p=0.9, top=0).axes[0].get_xlabel()
    assert "ranks 2 to 4: 3 SRLGs tie at" in label and "ranks 1 to" not in label
    assert "shown" not in label


def test_the_shortest_road_from_a_topology_file_to_a_figure(tmp_path):
    """Three lines, as the README's Python section opens: a Zoo file with its SRLGs made on
    the way, its exact spectra, a figure; the SRLGs keep the file's names."""
    instance = varnak.read_network(EXAMPLES / "abilene.graphml", srlgs="link,duct,disk",
                                   radius_km=50)
    figure = varnak.plots.overview(varnak.exact(instance))
    varnak.plots.save(figure, tmp_path / "abilene.pdf")
    assert is_pdf(tmp_path / "abilene.pdf")
    assert instance.srlg_labels[0] == "link New York-Chicago"  # SRLG 1
    assert any(label.startswith("disk") for label in instance.srlg_labels)
