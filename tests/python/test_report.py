"""The HTML report: what it holds, that every name from the input is escaped, that it
loads nothing, its refusals, and how a browser shows it."""

import re
import shutil
import subprocess

import matplotlib.image
import numpy as np
import pytest

import varnak
from varnak import html_report
from varnak.__main__ import main
from conftest import EXAMPLES, TOOLS_DATA

RING4_NAMED = TOOLS_DATA / "ring4_named.txt"
# A name that would be markup, and a script, if it were not escaped.
HOSTILE_SRLG = "duct <script>alert(1)</script> & \"north\""
HOSTILE_VERTEX = "<b>Oslo</b>"


@pytest.fixture(scope="module")
def hostile_page(tmp_path_factory):
    """A ring of four named to break the page, reported through the command line."""
    folder = tmp_path_factory.mktemp("report")
    instance = varnak.Instance(4, [(1, 2), (2, 3), (3, 4), (4, 1)], [[1, 2], [3], [4]],
                               vertex_labels=[HOSTILE_VERTEX, "Bergen", "Tromsø", "Bodø"],
                               srlg_labels=[HOSTILE_SRLG], name="ring")
    instance.write(folder / "ring.txt")
    output = folder / "ring.html"
    assert main(["report", str(folder / "ring.txt"), "-o", str(output), "--p",
                 "0.9,0.99", "--plan", "1"]) == 0
    return output


def test_the_page_holds_the_ranking_cut_sets_and_plan_with_names_escaped(hostile_page):
    page = hostile_page.read_text()
    escaped = "duct &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;north&quot;"
    ranking = page[page.index('<section id="ranking">'):page.index('<section id="cuts">')]
    # SRLG 1, two links of the ring, is the one whose failure alone cuts it: ranked first.
    assert re.search(rf"<td[^>]*>1</td><td[^>]*>1</td><td>{re.escape(escaped)}</td>", ranking)
    cut_sets = page[page.index('<section id="cuts">'):page.index('<section id="whatif">')]
    assert f"<td>1 {escaped}</td><td>Bergen</td>" in cut_sets
    assert escaped in page[page.index('<section id="whatif">'):]
    assert "&lt;b&gt;Oslo&lt;/b&gt;" in page
    assert "<script" not in page and "<b>Oslo" not in page


def test_the_page_gives_r_at_the_asked_availabilities(hostile_page):
    rows = re.findall(r'<tr><td class="number">(0\.99?)</td><td class="number">([0-9.]+)</td>',
                      hostile_page.read_text())
    instance = varnak.Instance.read(hostile_page.with_name("ring.txt"))
    expected = varnak.reliability(varnak.exact(instance), p=[0.9, 0.99]).reliability.R
    assert [p for p, _ in rows] == ["0.9", "0.99"]
    assert [float(r) for _, r in rows] == pytest.approx(expected, rel=1e-5)


def test_the_page_stands_alone(hostile_page):
    """Nothing to load: no script, no style sheet or image from elsewhere (the heat map's
    pixels are in the page, as data); the figures and the map are inline SVG, and the page
    fits a phone and a printer."""
    page = hostile_page.read_text()
    assert not re.search(r"<(script|link|img|iframe|object)\b", page)
    assert not re.search(r'\b(src|href)="(?!#|data:)', page)
    assert page.count("<svg") == 5  # the map and four figures
    assert '<meta name="viewport" content="width=device-width, initial-scale=1">' in page
    assert "@media print" in page and "@media (max-width" in page


def test_a_result_file_is_reported_with_its_intervals(varnak_tools, tmp_path):
    report = tmp_path / "estimate.json"
    report.write_text(varnak_tools("estimate", "--graph", RING4_NAMED, "--N", 2000, "--seed",
                                   5, "--pairwise", "--format", "json").stdout)
    alone = html_report.report(report)
    assert "95% interval" in alone and "N = 2,000 samples, seed 5" in alone
    assert "give the instance it was run on (--instance)" in alone
    assert alone.count("<svg") == 5  # four figures and the pairwise one
    with_map = html_report.report(report, instance=RING4_NAMED)
    assert '<section id="cuts">' in with_map and "<title>vertex 2 St. Louis</title>" in with_map


def test_a_topology_file_is_reported_with_its_map(tmp_path):
    page = html_report.report(EXAMPLES / "abilene.graphml", srlgs="link,disk", radius_km=300,
                              cut_size=1)
    assert "Reliability of abilene.graphml" in page
    assert "<title>vertex 2 Chicago</title>" in page
    assert "disk of 300 km around Chicago, Indianapolis" in page
    assert "longitude and latitude from the topology file" in page


def test_cut_sets_too_many_to_check_leave_the_rest_of_the_page():
    ring = varnak.Instance(60, [(v, v % 60 + 1) for v in range(1, 61)],
                           [[v] for v in range(1, 61)])
    page = html_report.report(ring, cut_size=30)
    assert re.search(r'<p class="note">Not listed: [^<]*the sets of at most 30 of the 60 '
                     r"SRLGs number", page)
    assert '<section id="ranking">' in page and "<title>vertex 1</title>" in page


@pytest.mark.parametrize("arguments, message", [
    (["--p", "0.9,x"], "--p is '0.9,x'; expected a comma list of numbers from 0 to 1"),
    (["--p", "0.9,2"], "availability 2 is not a number from 0 to 1"),
    (["--rank-at", "-0.5"], "rank_at -0.5 is not a number from 0 to 1"),
    (["--N", "0"], "--N is 0; expected a whole number of 1 or more"),
    (["--top", "-1"], "--top is -1; expected a whole number of 0 or more"),
    (["--terminals", "Nowhere"], 'terminal "Nowhere" is neither a vertex id nor a vertex name'),
])
def test_the_report_command_refuses(tmp_path, capsys, arguments, message):
    output = tmp_path / "report.html"
    assert main(["report", str(RING4_NAMED), "-o", str(output), *arguments]) == 1
    error = capsys.readouterr().err
    assert error.startswith("varnak report: ") and message in error, error
    assert not output.exists()


def test_a_missing_file_is_named(tmp_path, capsys):
    assert main(["report", str(tmp_path / "none.txt"), "-o", str(tmp_path / "r.html")]) == 1
    assert "none.txt" in capsys.readouterr().err


CHROMIUM = shutil.which("chromium")
WIDTH, HEIGHT = 412, 915  # a phone's screen


def _browse(page, screenshot):
    """Opens the page in headless Chromium, with a profile of its own beside the
    screenshot (CI may give no home folder); the page's console messages, which its log on
    standard error holds as lines with "CONSOLE"."""
    process = subprocess.run(
        [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--enable-logging=stderr",
         "--v=0", f"--user-data-dir={screenshot.parent / 'profile'}",
         f"--window-size={WIDTH},{HEIGHT}", f"--screenshot={screenshot}", page.as_uri()],
        capture_output=True, text=True, timeout=120)
    assert process.returncode == 0, process.stderr
    return [line for line in process.stderr.splitlines() if ":CONSOLE" in line]


@pytest.mark.skipif(CHROMIUM is None, reason="Chromium is not installed (Debian package "
                                             "chromium; scripts/setup.sh installs it)")
def test_a_browser_shows_the_page_on_a_phone_without_errors(hostile_page, tmp_path):
    screenshot = tmp_path / "phone.png"
    assert _browse(hostile_page, screenshot) == []
    pixels = matplotlib.image.imread(screenshot)
    assert pixels.shape[:2] == (HEIGHT, WIDTH)
    assert len(np.unique(pixels.reshape(-1, pixels.shape[2]), axis=0)) > 2
    # The log does carry a page's errors: one whose script fails is caught.
    broken = tmp_path / "broken.html"
    broken.write_text("<!DOCTYPE html><title>x</title><script>undefinedName()</script>")
    assert any("undefinedName is not defined" in line
               for line in _browse(broken, tmp_path / "broken.png"))
