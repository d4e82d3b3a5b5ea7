#pragma once

// How the terminal's message boxes take their answers: the keys each set of buttons takes, and
// the answer of the non-interactive modes and of an input that has ended.

#include <cstdint>

// How message boxes get their answers.
enum class ETtyAnswers {
    kKeys, // from the keyboard (or the lines of a non-terminal input)
    kYes,  // OK or Yes at once
    kNo,   // Cancel or No at once (OK where that is the only button)
};

// The buttons of a box, from its style.
enum class ETtyBoxButtons { kOk, kOkCancel, kYesNo };
ETtyBoxButtons BoxButtonsOf(uint32_t uStyle);
// Whether Enter takes the second button (Cancel, No) rather than the first.
bool BoxSecondIsDefault(uint32_t uStyle);

// The answer a box takes from a key: kIdOk, kIdCancel, kIdYes, kIdNo, or 0 when the key does
// not answer this box.
int MessageBoxAnswerForKey(uint32_t uStyle, int nKey);
// The answer of the non-interactive modes and of an input that has ended.
int MessageBoxAutomaticAnswer(uint32_t uStyle, ETtyAnswers answers);
