#pragma once
// quorvane-cli fit in parts, for a fit whose pictures are counted in other
// processes (quorvane.dask.fit's workers): each share of the pairs read as
// fit reads them and counted (countFitShare: the rule's counts as bytes and
// each pair's part of the digest), the shares summed and fitted as fitRule
// fits counts (fitOfShares), the fitted values run on every share and scored
// (checkFitShare) and the pooled scores held against the search's
// (checkFitted), then the preset written as fit writes it (writeFitPreset).
// The command line's fit reads its pairs, digests them and writes its preset
// through the same functions, so both give the same file for the same inputs.
//
// Only counts travel: a box rule and `histogram` are fitted from their counts
// alone. The skin rule's search runs every candidate on every picture, so it
// is fitted where its pictures are (fitRule), never from counts.

#include "imaging/PixelRules.h"
#include "imaging/Scores.h"
#include "jobs/Fitting.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// One pair of a fit: the picture, its name relative to the input it came
// from (as the digest takes it) and its mask.
struct FitPair {
    QString picture;
    QString relative;
    QString mask;
};

// Reads the pair: the picture's failures name the picture, the mask's (its
// size other than the picture's too) the mask.
void readFitPair(const FitPair& pair, TBitmap& picture, TBitmap& mask);

// One pair's part of a fit's digest (SHA-256 of its relative name and the
// pixels of both), and the digest of a fit: the rule and the parts in order,
// 16 hex digits.
QByteArray pairDigest(const QString& relative, const TBitmap& picture, const TBitmap& mask);
QString fitDigest(std::string_view command, const std::vector<QByteArray>& parts);

// UsageError naming the rule unless it is fitted from counts alone.
void checkCountable(const imaging::PixelRule& rule);

// What counting a share of the pairs gives: the counts as bytes
// (imaging::CountsBytesHeader) and the pairs' parts of the digest, in order.
struct FitShare {
    std::vector<std::uint8_t> counts;
    std::vector<QByteArray> digests;
};
FitShare countFitShare(const imaging::PixelRule& rule, std::span<const FitPair> pairs,
                       imaging::TruthSkin skin);

// The shares' counts summed and fitted as fitRule fits them, before its
// check. EConvertError for bytes that are not the rule's counts, Exception
// naming why nothing can be fitted.
FittedRule fitOfShares(const FitRequest& request,
                       std::span<const std::vector<std::uint8_t>> shares);

// The fitted values run on the pairs as the rule runs, scored against their
// masks and pooled.
imaging::Scores checkFitShare(const imaging::PixelRule& rule, const std::vector<double>& values,
                              std::span<const FitPair> pairs, imaging::TruthSkin skin);
// Exception unless the pooled scores of running the fitted rule are what the
// search counted.
void checkFitted(const FittedRule& fitted, const imaging::Scores& pooled);

// Writes the preset at `out` as quorvane-cli fit writes it: the rules'
// defaults with the fitted rule's values, a learned model in the file
// presets::modelFileName names beside it, and the "fit" record (rule,
// objective, score, f1, precision, recall, pictures, digest; a model's space
// and levels). EFCreateError when a file cannot be written (none is then
// left half written).
void writeFitPreset(const QString& out, std::span<const imaging::PixelRule> rules,
                    const FitRequest& request, const FittedRule& fitted, const QString& digest);
