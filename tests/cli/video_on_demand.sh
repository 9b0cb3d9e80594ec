#!/usr/bin/env bash
# quorvane-cli loads the video library, and FFmpeg's libraries with it, only
# for a command that reads video: a picture command starts without them, and
# track opens them when it reads its clip. Arguments: the program, the test
# data folder.
set -euo pipefail
cli=$1
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

loaded() { LD_DEBUG=libs "$@" 2>&1 >/dev/null | grep -E 'calling init: .*(libavcodec|libavformat|libswscale|quorvane-video)' || true; }

photo=$data/photos/astronaut-320x240.bmp
for command in "--help" "info $photo" "head $photo"; do
    # shellcheck disable=SC2086 # the command's words
    found=$(loaded "$cli" $command)
    if [[ -n "$found" ]]; then
        echo "quorvane-cli $command loads video libraries:" >&2
        echo "$found" >&2
        exit 1
    fi
done

found=$(loaded "$cli" track "$data/video/walking_head.mkv")
if [[ "$found" != *quorvane-video* || "$found" != *libavcodec* ]]; then
    echo "quorvane-cli track did not load the video library and FFmpeg's libraries" >&2
    exit 1
fi
