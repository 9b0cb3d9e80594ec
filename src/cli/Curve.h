#pragma once
// quorvane-cli curve: a rule's ROC and precision–recall curves over pictures
// and their masks (imaging/SkinCurves.h), as JSON lines and a plot.

class CliCall;

int runCurve(const CliCall& call);
