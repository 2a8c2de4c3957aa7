// What the grids and dialogs of the experiment store share: their font, the
// set-up of a grid with one heading row and a narrow side heading, the
// texts of a descriptor's value and type, and a typed text taken into a
// value by its kind.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <utility>
#include <vector>

class CUGCtrl;
class ZQM_BasicDescr;

// "Tahoma" of the pixel height; weights of 700 and more are bold.
QFont ExperGridFont(int weight, int height = 13);

// Columns (title, width), one heading row of 20, a side heading of
// `sideWidth`, single selection, cells in `value` and the cell font,
// headings centred and multi-line in the heading colour and font.
void SetUpExperGrid(CUGCtrl& g, const std::vector<std::pair<QString, int>>& cols, const QColor& value, int sideWidth);

// "%d", "%.2f" (cut to `floatWidth` characters when above 0), the text;
// empty for other kinds.
QString DescrValueText(const ZQM_BasicDescr& d, int floatWidth = 0);

// Text: copied (with `trimTrailing` its trailing white space removed);
// comment: copied; integer: decimal, false (nothing taken) above the 32-bit
// range; float: decimal in the C locale.
bool SetDescrFromText(ZQM_BasicDescr& d, const QString& text, bool trimTrailing = false);
