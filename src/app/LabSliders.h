#pragma once
// What the lab's pages share: the tables' texts as Qt strings, and the
// slider of a tunable number (a rule's bound or a head score's number), which
// moves in steps of 10^−decimals from the number's lowest value, so every
// position is a value the number can take exactly.

#include <QString>

#include <cmath>
#include <string_view>

inline QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Any row with `lowest` and `decimals`: imaging::RuleBound, imaging::ScoreNumber.
template <class Number> double stepOf(const Number& number) {
    return std::pow(10.0, -number.decimals);
}

template <class Number> int sliderPosition(const Number& number, double value) {
    return int(std::lround((value - number.lowest) / stepOf(number)));
}
