#pragma once
// The per-pixel rules as one table: the image commands that compute the work
// image from the source image, each in its literal form (pixel by pixel, the
// reference) and its exact fast form, with its bounds and their defaults and
// its command-line name. The window's buttons, the command line, the tests
// and the benchmarks all read this table.
//
// Adding a rule: its literal form (XLiteral.cpp), its fast form (X.cpp, the
// lanes of PixelLanes.h), and one row in PixelRules.cpp.
//
// A fast form works out numbers from the bounds before it runs (the skin
// rules' take a microsecond, from tables a process builds once). PreparedRule
// keeps them: the lab holds one while its bounds stay put, a batch one per run.

#include "imaging/TBitmap.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace imaging {

struct PixelKernels;

// One bound of a rule: its name (for the explanation of a pixel and the
// command line), the value the program starts with, what it bounds, the range
// and precision of its slider in the lab, and its key in a preset file.
//
// Bounds that share a preset key are one JSON array there, in the order of the
// rule's bounds ("hue": [min, max]); a key of one bound is a plain number
// ("red": 160). An empty preset key means the bound's own name.
struct RuleBound {
    std::string_view name;
    double defaultValue;
    std::string_view meaning;
    // The slider: every value from lowest to highest in steps of 10^−decimals,
    // in the rule's own units. A preset value outside it is refused.
    double lowest;
    double highest;
    int decimals;
    std::string_view presetKey;

    std::string_view keyInPreset() const { return presetKey.empty() ? name : presetKey; }
};

// The values of a rule's bounds, one per RuleBound of its row, in order.
using RuleBounds = std::span<const double>;

// What a colour rule does with the pixels it accepts: keeps them (the skin
// detectors) or paints them black (the threshold); every other pixel turns
// white.
enum class Paint { Keep, Black };

// A colour rule's literal decision for one colour.
using LiteralColour = bool (*)(std::uint8_t r, std::uint8_t g, std::uint8_t b, RuleBounds bounds);

// The order of a pixel's three bytes in memory: TBitmap's blue, green, red,
// or red, green, blue (the order of a NumPy image).
enum class ChannelOrder { Bgr, Rgb };

// A colour rule's fast form over `count` pixels laid end to end (3 bytes
// each, in one channel order), its numbers worked out: every pixel of `out`
// is written, in the order of `in`. `in` and `out` do not overlap.
using PixelsRun = std::function<void(const std::uint8_t* in, std::uint8_t* out, std::size_t count)>;

// A rule's fast command with its bounds worked out: `image` makes `work` the
// source's size and holds the result, as with PixelRule::fast. A colour rule
// also decides pixels laid end to end in either channel order (`pixels`, by
// ChannelOrder), so a caller holding RGB bytes runs it on them as they are;
// a rule that looks beyond one pixel has none.
struct PreparedRun {
    std::function<void(const TBitmap& source, TBitmap& work)> image;
    std::array<PixelsRun, 2> pixels;
};

struct Explanation;

struct PixelRule {
    std::string_view name;    // "HsvSkin": the tests' and benchmarks' name
    std::string_view command; // "hsv": the command line's name
    std::string_view help;    // the command line's one line on it
    std::span<const RuleBound> bounds;
    // The rule for one colour as written, and what it paints; null for a rule
    // that looks beyond one pixel (the edge map).
    LiteralColour literalColour;
    Paint paint;
    // The whole command: `work` becomes the source's size and holds the
    // result; `source` is not changed; an empty source gives an empty `work`.
    void (*literal)(const TBitmap& source, TBitmap& work, RuleBounds bounds);
    void (*fast)(const TBitmap& source, TBitmap& work, RuleBounds bounds,
                 const PixelKernels& kernels);
    // The fast command's numbers worked out once for these bounds (what
    // `fast` does on every call); std::invalid_argument unless there is one
    // value per bound. Null for a rule with nothing to work out: PreparedRule
    // then runs `fast`.
    PreparedRun (*prepare)(RuleBounds bounds, const PixelKernels& kernels) = nullptr;
    // Why the rule takes or refuses a colour, in its own channels, naming the
    // deciding bound (RuleExplain.h). Null: explainColour reports R, G, B and
    // finds the deciding bound by moving each bound.
    Explanation (*explain)(const PixelRule& rule, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                           RuleBounds bounds) = nullptr;
    // For a rule that looks beyond one pixel: its verdict at a place of the
    // source. Null for a colour rule.
    Explanation (*explainAt)(const PixelRule& rule, const TBitmap& source, int x, int y,
                             RuleBounds bounds) = nullptr;
    // Whether the rule's values may carry a learned model after its bounds
    // (the histogram rule: SkinHistogram.h): a preset adds it from the model
    // file it names, and the rule checks it.
    bool carriesModel = false;

    std::vector<double> defaults() const;
};

// A rule with its bounds, ready to run on any number of images: the same
// results as rule.fast with these bounds and kernels. Owned by its caller;
// build a new one when a bound changes.
class PreparedRule {
public:
    PreparedRule(const PixelRule& rule, RuleBounds bounds, const PixelKernels& kernels);

    const PixelRule& rule() const { return *m_rule; }
    RuleBounds bounds() const { return m_bounds; }
    const PixelKernels& kernels() const { return *m_kernels; }
    // Whether this is `rule` with these bounds and kernels.
    bool isFor(const PixelRule& rule, RuleBounds bounds, const PixelKernels& kernels) const;

    void run(const TBitmap& source, TBitmap& work) const { m_run.image(source, work); }

    // Whether the rule decides each pixel on its own colour, so that
    // runPixels takes pixels laid end to end.
    bool decidesPixels() const { return bool(m_run.pixels[0]); }
    // The rule over `count` pixels in `order` (decidesPixels only): what run
    // gives for the same colours, in the same order. `in` and `out` do not
    // overlap.
    void runPixels(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                   ChannelOrder order) const {
        m_run.pixels[std::size_t(order)](in, out, count);
    }

private:
    const PixelRule* m_rule;
    std::vector<double> m_bounds;
    const PixelKernels* m_kernels;
    PreparedRun m_run;
};

// The program's rules, in the order of the command line's help.
std::span<const PixelRule> pixelRules();

// The rule with this command-line name; std::out_of_range for none.
const PixelRule& pixelRule(std::string_view command);

// The fast form with the rule's default bounds and the kernels this processor
// picks: what the window's buttons run.
void runRule(const PixelRule& rule, const TBitmap& source, TBitmap& work);

std::vector<double> defaultsOf(std::span<const RuleBound> bounds);

// std::invalid_argument unless there is one value per bound.
void checkBoundCount(RuleBounds values, std::span<const RuleBound> bounds);

// The literal command of a colour rule that keeps what it accepts (the skin
// detectors' literal form): `work` a copy of the source painted white
// pixel by pixel, then every accepted pixel (its channels read from the row)
// takes the source's colour word again through a pixel read and write.
void keepAcceptedLiteral(const TBitmap& source, TBitmap& work, LiteralColour accepts,
                         RuleBounds bounds);

} // namespace imaging
