#pragma once
// quorvane-cli fit in parts, for a fit whose pictures are counted in other
// processes (quorvane.dask.fit's workers): each share of the pairs read as
// fit reads them and counted (countFitShare: the rule's counts as bytes and
// each pair's part of the digest), the shares summed and fitted as fitRule
// fits counts (fitOfShares); for a rule that searches candidates (skin),
// every candidate scored on each share against the fitted model
// (searchFitShare: per-candidate counts as bytes) and the shares' counts
// summed into the search's choice (searchOfShares); then the fitted values
// run on every share and scored (checkFitShare), the pooled scores held
// against the search's (checkFitted, Fitting.h), and the preset written as
// fit writes it (writeFitPreset). The command line's fit reads its pairs,
// digests them and writes its preset through the same functions, and its
// search scores candidates with the same SkinSearch, so both give the same
// files for the same inputs.
//
// Only counts travel, never pictures.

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

// What counting a share of the pairs gives: the counts as bytes
// (imaging::CountsBytesHeader) and the pairs' parts of the digest, in order.
struct FitShare {
    std::vector<std::uint8_t> counts;
    std::vector<QByteArray> digests;
};
FitShare countFitShare(const imaging::PixelRule& rule, std::span<const FitPair> pairs,
                       imaging::TruthSkin skin);

// The shares' counts summed and fitted as fitRule fits them, before its
// check (for a rule that searches candidates, before its search: the model
// and its threshold). EConvertError for bytes that are not the rule's counts,
// Exception naming why nothing can be fitted.
FittedRule fitOfShares(const FitRequest& request,
                       std::span<const std::vector<std::uint8_t>> shares);

// The shares' counts summed into the bytes of one share (the counts of
// every share's pictures), for a fit whose shares are summed in parts before
// they reach the one that fits them: counts add up in any grouping, so the
// parts' sum fits as the shares themselves do. EConvertError as fitOfShares.
std::vector<std::uint8_t> sumFitShares(const imaging::PixelRule& rule,
                                       std::span<const std::vector<std::uint8_t>> shares);

// Every candidate of the search of `model` (fitOfShares' values: the
// threshold and model) scored on the pairs, as per-candidate counts in bytes
// (imaging::SkinCandidateCounts). std::invalid_argument for values that hold
// no model.
std::vector<std::uint8_t> searchFitShare(const std::vector<double>& model,
                                         std::span<const FitPair> pairs, imaging::TruthSkin skin);
// The shares' candidate counts summed and the best candidate taken into
// `fitted` (fitOfShares' result) as fitRule takes it. EConvertError for bytes
// that are not the search's counts, Exception when no candidate meets the
// objective.
void searchOfShares(FittedRule& fitted, const FitRequest& request,
                    std::span<const std::vector<std::uint8_t>> shares);

// The shares' candidate counts (searchFitShare's) summed into the bytes of
// one share, as sumFitShares sums counts. EConvertError as searchOfShares.
std::vector<std::uint8_t> sumSearchShares(std::span<const std::vector<std::uint8_t>> shares);

// The fitted values run on the pairs as the rule runs, scored against their
// masks and pooled.
imaging::Scores checkFitShare(const imaging::PixelRule& rule, const std::vector<double>& values,
                              std::span<const FitPair> pairs, imaging::TruthSkin skin);

// Writes the preset at `out` as quorvane-cli fit writes it: the rules'
// defaults with the fitted rule's values, a learned model in the file
// presets::modelFileName names beside it, and the "fit" record (rule,
// objective, score, f1, precision, recall, pictures, digest; a model's space
// and levels). EFCreateError when a file cannot be written (none is then
// left half written).
void writeFitPreset(const QString& out, std::span<const imaging::PixelRule> rules,
                    const FitRequest& request, const FittedRule& fitted, const QString& digest);
