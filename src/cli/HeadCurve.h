#pragma once
// quorvane-cli curve head: a head score's detection curve over pictures with
// their faces marked (presets/FaceTruth.h): recall against false heads per
// picture, and precision against recall, as the score's threshold moves. The
// search runs once per picture at the score's lowest threshold, keeping its
// K best heads; each threshold then keeps those at or above it, judged by the
// hit rule (imaging/HeadMarks.h) as batch head --faces judges them.

class CliCall;

int runHeadCurve(const CliCall& call);
