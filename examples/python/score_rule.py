"""Scores a rule on a folder of pictures against their ground-truth masks.

    python3 score_rule.py PICTURES MASKS [RULE]

Each picture in PICTURES is scored against the picture of the same stem in
MASKS (skin is the mask's non-black pixels); prints one line per picture and
the F1 and IoU over all pixels.
"""

import sys
from pathlib import Path

import quorvane

EXTENSIONS = {".bmp", ".png", ".jpg", ".jpeg", ".ppm"}


def pictures_with_masks(pictures, masks):
    for picture in sorted(Path(pictures).iterdir()):
        if picture.suffix.lower() not in EXTENSIONS:
            continue
        mask = next((m for m in Path(masks).glob(picture.stem + ".*")
                     if m.suffix.lower() in EXTENSIONS), None)
        if mask is not None:
            yield picture, mask


def main(pictures, masks, rule="hsv"):
    prepared = quorvane.Rule(rule)
    totals = dict(tp=0, fp=0, fn=0, tn=0)
    for picture, mask in pictures_with_masks(pictures, masks):
        truth = quorvane.read(mask).any(axis=2)
        s = quorvane.scores(prepared.mask(quorvane.read(picture)), truth)
        print(f"{picture.name}: precision {s['precision']:.3f} recall {s['recall']:.3f} "
              f"f1 {s['f1']:.3f} iou {s['iou']:.3f}")
        for key in totals:
            totals[key] += s[key]
    tp, fp, fn = totals["tp"], totals["fp"], totals["fn"]
    f1 = 2 * tp / (2 * tp + fp + fn) if tp + fp + fn else 0.0
    iou = tp / (tp + fp + fn) if tp + fp + fn else 0.0
    print(f"all: f1 {f1:.3f} iou {iou:.3f}")


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    main(*sys.argv[1:])
