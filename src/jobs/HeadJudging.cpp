/*
 * Judges found heads against marked faces and adds the verdicts up over a batch. facesOfInputs
 * ties each readable input to its marks, putHeads matches one picture's heads to them and writes
 * heads and counts into its JSON line, and HeadTally reads those counts back from the lines, in
 * total and by group, for the summary. The line is the only link between the two halves, so the
 * keys putHeads writes and HeadTally::add reads have to stay the same.
 */
#include "jobs/HeadJudging.h"

#include "jobs/JsonLines.h"

#include <QJsonArray>

namespace {

using namespace headlines;

// The largest count of faces or heads a line may carry: a picture holds at
// most 2^26 pixels, far fewer faces.
constexpr std::int64_t kMostPerLine = std::int64_t(1) << 26;

} // namespace

// byPlace holds an index into `pictures`, keyed by the relative path. Inputs with an error were
// never entered, so ask only for inputs that could be read.
const facetruth::MarkedPicture& FacesOfInputs::of(const BatchInput& input) const {
    return pictures[byPlace.at(input.relative)];
}

FacesOfInputs facesOfInputs(const QString& truthPath, const std::vector<BatchInput>& inputs) {
    FacesOfInputs faces;
    faces.path = truthPath;
    faces.pictures = facetruth::readFaceTruth(truthPath);
    QStringList places;
    for (const BatchInput& input : inputs)
        if (input.error.isEmpty()) places.append(input.relative);
    // The answer runs parallel to `places`, not to `inputs`, because failed inputs were left out;
    // the loop below therefore pairs the two by position in `places`.
    const std::vector<std::size_t> marks =
        facetruth::marksOfInputs(faces.pictures, places, truthPath);
    for (qsizetype i = 0; i < places.size(); ++i)
        faces.byPlace.emplace(places[i], marks[std::size_t(i)]);
    return faces;
}

void putHeads(QJsonObject& line, const imaging::HeadFinding& found,
              const facetruth::MarkedPicture* marks, const QString& truthPath, std::int32_t width,
              std::int32_t height) {
    imaging::HeadMatch match;
    if (marks) {
        // Runs before matching, so marks that do not fit this picture's size are refused before
        // anything is written to the line.
        facetruth::checkInPicture(*marks, width, height, truthPath);
        match = imaging::matchHeads(found.heads, marks->boxes);
    }
    QJsonArray heads;
    for (std::size_t i = 0; i < found.heads.size(); ++i) {
        const imaging::HeadAnswer& h = found.heads[i];
        QJsonObject head{{"x", h.x}, {"y", h.y}, {"radius", h.radius}, {"score", h.score}};
        // faceOf[i] is the face matched to head i, negative for none, so "hit" is false for a
        // false head.
        if (marks) head["hit"] = match.faceOf[i] >= 0;
        heads.append(head);
    }
    line[kHeads] = heads;
    // Without marks the line gets its heads but no hits key, and by that absence HeadTally::add
    // knows the picture was not judged.
    if (!marks) return;
    line[kFaces] = qint64(marks->boxes.size());
    line[kHits] = match.hits;
    line[kMisses] = match.misses;
    line[kFalseHeads] = match.falseHeads;
}

// Reads back what putHeads wrote, apart from "hit". Qt's conversions do not fail: a missing or
// non-array heads value gives no answers, and a missing number reads as 0.
std::vector<imaging::HeadAnswer> headsOfLine(const QJsonObject& line) {
    std::vector<imaging::HeadAnswer> answers;
    for (const QJsonValue& value : line.value(kHeads).toArray()) {
        const QJsonObject head = value.toObject();
        imaging::HeadAnswer a;
        a.x = head.value("x").toInt();
        a.y = head.value("y").toInt();
        a.radius = head.value("radius").toInt();
        a.score = head.value("score").toInt();
        answers.push_back(a);
    }
    return answers;
}

bool HeadTally::Counts::add(const Counts& more) {
    // All or nothing: __builtin_add_overflow stores the wrapped sum even when it reports overflow,
    // so the sums are made in a copy and *this changes only once every field has fitted.
    Counts next = *this;
    for (auto [total, value] : {std::pair{&next.pictures, more.pictures},
                                {&next.faces, more.faces},
                                {&next.hits, more.hits},
                                {&next.misses, more.misses},
                                {&next.falseHeads, more.falseHeads},
                                {&next.faceFree, more.faceFree},
                                {&next.claimed, more.claimed},
                                {&next.several, more.several},
                                {&next.both, more.both}})
        if (__builtin_add_overflow(*total, value, total)) return false;
    *this = next;
    return true;
}

double HeadTally::Counts::recall() const {
    return faces > 0 ? double(hits) / double(faces) : 0.0;
}

QJsonObject HeadTally::Counts::json() const {
    // Every claimed head is a hit or a false head. With 4 faces, 3 hits and 1 false head over 2
    // pictures, recall is 0.75, precision 0.75 and false heads per picture 0.5; a zero divisor
    // gives 0.0, since JSON has no NaN.
    const std::int64_t claims = hits + falseHeads;
    return {{"pictures", qint64(pictures)},
            {kFaces, qint64(faces)},
            {kHits, qint64(hits)},
            {kMisses, qint64(misses)},
            {kFalseHeads, qint64(falseHeads)},
            {"recall", recall()},
            {"precision", claims > 0 ? double(hits) / double(claims) : 0.0},
            {"falseHeadsPerPicture", pictures > 0 ? double(falseHeads) / double(pictures) : 0.0},
            {"withoutFaces", qint64(faceFree)},
            {"claimedWithoutFaces", qint64(claimed)},
            {"withSeveralFaces", qint64(several)},
            {"twoFoundWithSeveral", qint64(both)}};
}

// Returns false only for an overflow; a line that was not judged or that failed is skipped and
// still returns true.
bool HeadTally::add(const QJsonObject& line) {
    if (!line.contains(kHits) || line.contains(jsonlines::kError)) return true;
    const auto count = [&](const char* key) {
        return jsonlines::wholeNumber(line, key, kMostPerLine).value_or(0);
    };
    Counts one;
    one.pictures = 1;
    one.faces = count(kFaces);
    one.hits = count(kHits);
    one.misses = count(kMisses);
    one.falseHeads = count(kFalseHeads);
    one.faceFree = one.faces == 0;
    // Two pairs of subset counts: `claimed` lies within `faceFree` and `several` holds `both`. A
    // picture with 0 faces and 2 false heads adds 1 to faceFree and claimed; one with 3 faces and
    // 2 hits adds 1 to several and both.
    one.claimed = one.faces == 0 && one.falseHeads > 0;
    one.several = one.faces >= 2;
    one.both = one.faces >= 2 && one.hits >= 2;
    // Total and group are both summed in copies and stored only after both have succeeded, so an
    // overflow in either cannot leave the line counted in one and not the other.
    Counts all = m_all;
    if (!all.add(one)) return false;
    const QJsonValue group = line.value(jsonlines::kGroup);
    if (group.isString()) {
        Counts g = m_groups[group.toString()];
        if (!g.add(one)) return false;
        m_groups[group.toString()] = g;
    }
    m_all = all;
    return true;
}

void HeadTally::put(QJsonObject& summary) const {
    if (m_all.pictures == 0) return;
    const QJsonObject all = m_all.json();
    // "pictures" is held back and given as "judged", as it counts only judged lines and would
    // overwrite any "pictures" the summary already has.
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it.key() != "pictures") summary[it.key()] = it.value();
    summary["judged"] = qint64(m_all.pictures);
    if (m_groups.empty()) return;
    QJsonObject groups;
    const QString* worst = nullptr;
    const QString* best = nullptr;
    for (const auto& [name, g] : m_groups) {
        groups[name] = g.json();
        // Strict comparisons, so on a tie the first group in iteration order stays. The pointers
        // refer to keys of m_groups, which is not changed here. A single group is both worst and
        // best, with gap 0; recalls of 0.5 and 0.75 give a gap of 0.25.
        if (!worst || g.recall() < m_groups.at(*worst).recall()) worst = &name;
        if (!best || g.recall() > m_groups.at(*best).recall()) best = &name;
    }
    summary[jsonlines::kGroups] = groups;
    const double low = m_groups.at(*worst).recall(), high = m_groups.at(*best).recall();
    summary[jsonlines::kWorst] =
        QJsonObject{{"group", *worst}, {"recall", low}, {"best", *best}, {"gap", high - low}};
}
