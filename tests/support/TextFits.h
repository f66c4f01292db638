// Whether a window shows every text whole, judged by the pixels it paints.
#pragma once

#include <string>

class QWidget;

// The texts, one per line, of the visible labels in `window` that lose pixels at their label's
// present size: each label is painted as it stands and again with room to spare below (and, for a
// label that does not wrap, to the right), and the two paintings must hold the same ink. No font
// metric enters, so the judgement holds with whatever fonts the machine has.
std::string ClippedTexts(QWidget* window);
