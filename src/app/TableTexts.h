#pragma once
// The words of the tables the lower layers keep in English, without Qt, in
// the program's language: the head score table's (its meanings, its numbers'
// captions, its parts' names and meanings), in context "HeadScores", and the
// pixel rules' (their bounds' meanings, their channels' names), in context
// "PixelRules". The lists in TableTexts.cpp mark each word for lupdate; a
// test checks that every word of the tables has its translation.

#include <QString>

#include <string_view>

QString headScoreText(std::string_view english);
QString pixelRuleText(std::string_view english);
