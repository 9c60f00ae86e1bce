#pragma once

#include <initializer_list>

class QLabel;

// The dialogs' lines of text below their settings: wrapped, selectable so a
// message can be copied, and the line for a problem in dark red, hidden
// until there is one.
void setUpMessageLabels(std::initializer_list<QLabel *> labels, QLabel *problem);
