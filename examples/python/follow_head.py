"""Follows a head through frames: one line of CSV per frame.

    python3 follow_head.py FRAME...

Each frame (a picture file) goes through one tracker, as quorvane-cli track
follows the frames of a video: near the last head, in full every few frames,
on a reduced copy sized to the frame (scale auto). Prints frame, x, y, radius
and score (empty when no head).
"""

import sys

import quorvane


def main(frames):
    tracker = quorvane.Tracker(scale="auto")
    print("frame,x,y,radius,score")
    for frame in frames:
        head = tracker(quorvane.read(frame))
        print(frame + "," + (",".join(map(str, head)) if head else ",,,"))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
