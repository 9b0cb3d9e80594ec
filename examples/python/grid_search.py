"""Tunes the HSV rule's saturation bounds with a small grid search.

    python3 grid_search.py PICTURE MASK

Tries every saturation range of a coarse grid on one picture and its
ground-truth mask (skin is the mask's non-black pixels) and prints the best
range by F1 as a preset the lab, the command line and batches read.
"""

import itertools
import json
import sys

import quorvane


def main(picture, mask):
    image = quorvane.read(picture)
    truth = quorvane.read(mask).any(axis=2)
    grid = [round(0.1 * i, 1) for i in range(11)]
    best = None
    for low, high in itertools.combinations(grid, 2):
        rule = quorvane.Rule("hsv", saturation=(low, high))
        f1 = quorvane.scores(rule.mask(image), truth)["f1"]
        if best is None or f1 > best[0]:
            best = (f1, rule.bounds)
    print(f"best f1 {best[0]:.3f}")
    print(json.dumps({"hsv": best[1]}))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
