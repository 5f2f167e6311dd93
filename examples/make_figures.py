#!/usr/bin/env python3
"""Makes the figures of the README's Python section, in examples/figures/, from two
networks of the Internet Topology Zoo (CC BY 4.0; see examples/README.md):

- Abilene (examples/abilene.graphml) with one SRLG per link and a regional failure of
  radius 300 km around each city: estimated with 100,000 samples and seed 1, and exact;
- GÉANT 2012 (examples/geant2012.graphml) with one SRLG per link and ducts where links
  leave a city side by side: exact, its map with the smallest cut set picked out, its
  importance ranking and BIM spectra, and its pairwise spectrum.

    python3 examples/make_figures.py      # with the varnak package installed
"""

import pathlib

import varnak
from varnak import network_map, plots

EXAMPLES = pathlib.Path(__file__).resolve().parent
FIGURES = EXAMPLES / "figures"
# Enough for a web page; the figures for a paper take the default of 300.
README_DPI = 150


def abilene():
    instance = varnak.read_network(EXAMPLES / "abilene.graphml", "link,disk", radius_km=300)
    estimate = varnak.estimate(instance, 100000, seed=1, threads=2)
    exact = varnak.exact(instance)
    plots.save(plots.overview(estimate), FIGURES / "abilene_disks_estimate.png", README_DPI)
    plots.save(plots.overview(exact), FIGURES / "abilene_disks_exact.png", README_DPI)
    plots.save(plots.reliability_curve(estimate), FIGURES / "abilene_disks_reliability.svg")
    largest_gap = abs(estimate.spectrum - exact.spectrum).max()
    print(f"Abilene: {instance.srlg_count} SRLGs; largest gap between estimate and exact "
          f"spectrum {largest_gap:.4f}, band half-width {estimate.band_half_width:.4f}")


def geant():
    topology = EXAMPLES / "geant2012.graphml"
    instance = varnak.read_network(topology, "link,duct")
    exact = varnak.exact(instance, pairwise=True)
    smallest = min(varnak.cuts(instance, 2).cut_sets, key=lambda found: len(found["srlgs"]))
    figure = network_map.network_map(instance, exact, topology=topology,
                                     highlight=smallest["srlgs"], cut_off=smallest["cut_off"])
    plots.save(figure, FIGURES / "geant2012_map.svg")
    plots.save(plots.importance(exact), FIGURES / "geant2012_importance.png", README_DPI)
    plots.save(plots.bim_heatmap(exact), FIGURES / "geant2012_bim.png", README_DPI)
    plots.save(plots.pairwise(exact), FIGURES / "geant2012_pairwise.png", README_DPI)
    print(f"GÉANT 2012: {instance.srlg_count} SRLGs, exact ({exact.exact_method})")


def main():
    FIGURES.mkdir(exist_ok=True)
    abilene()
    geant()


if __name__ == "__main__":
    main()
