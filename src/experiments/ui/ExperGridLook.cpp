/*
 * Sets the common look of the experiment grids and converts descriptor values to and from the text
 * shown in them. The look is built from the font function and the grid's two default cells, one
 * for values and one for headings. The two conversions both choose by the descriptor's type, and
 * only an integer can be refused when text is taken back.
 */
#include "experiments/ui/ExperGridLook.h"

#include "experiments/ExperConversionFiles.h"
#include "experiments/ZQM_Descr.h"
#include "framelib/UGCtrl.h"

// The grids pass weights such as 2 and 7, which count as thin; only 700 and above give bold.
QFont ExperGridFont(int weight, int height) {
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(height);
  f.setWeight(weight >= 700 ? QFont::Bold : QFont::Thin);
  return f;
}

void SetUpExperGrid(CUGCtrl& g, const std::vector<std::pair<QString, int>>& cols, const QColor& value, int sideWidth) {
  g.SetNumberCols(int(cols.size()));
  g.SetNumberRows(0);
  g.EnableMenu(false);
  g.SetTH_NumberRows(1);
  g.SetTH_Height(20);
  g.SetSH_NumberCols(1);
  g.SetSH_Width(sideWidth);
  g.SetMultiSelectMode(false);
  // The default is a copy: it takes effect only when it is set back. The heading default below is
  // handled the same way.
  CUGCell def = g.GetGridDefault();
  def.SetBackColor(value);
  def.SetFont(ExperGridFont(2));
  def.SetAlignment(UGAlign::kLeft | UGAlign::kVCenter);
  g.SetGridDefault(def);
  CUGCell head = g.GetHeadingDefault();
  head.SetBackColor(QColor(182, 207, 242));
  head.SetFont(ExperGridFont(700));
  head.SetAlignment(UGAlign::kCenter | UGAlign::kVCenter);
  head.SetCellTypeEx(UGCellTypeEx::kMultiLine);
  g.SetHeadingDefault(head);
  g.ApplyHeadingDefault();
  for (int c = 0; c < int(cols.size()); ++c) {
    // Row -1 is the heading row.
    g.QuickSetText(c, -1, cols[size_t(c)].first);
    g.SetColWidth(c, cols[size_t(c)].second);
  }
}

QString DescrValueText(const ZQM_BasicDescr& d, int floatWidth) {
  switch (d.GetType()) {
    case kDescrInt: return QString::asprintf("%d", static_cast<const ZQM_IntDescr&>(d).GetValue());
    case kDescrFloat: {
      // Formatted first and cut afterwards, without a second rounding: 123.456 gives "123.46", and
      // with a width of 4 "123.".
      const QString t = QString::asprintf("%.2f", double(static_cast<const ZQM_FloatDescr&>(d).GetValue()));
      return floatWidth > 0 ? t.left(floatWidth) : t;
    }
    case kDescrString: return QString::fromLatin1(static_cast<const ZQM_StringDescr&>(d).GetValue());
    default: return QString();
  }
}

// False means that an integer text was refused and the descriptor is unchanged. Kinds not handled
// here return true with nothing stored. The text passes through Latin-1, so characters outside
// that set are not kept.
bool SetDescrFromText(ZQM_BasicDescr& d, const QString& text, bool trimTrailing) {
  std::string t = text.toLatin1().toStdString();
  switch (d.GetType()) {
    case kDescrString:
      // Only strings are trimmed, and only at the end: " ab \r\n" becomes " ab".
      if (trimTrailing)
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n')) t.pop_back();
      static_cast<ZQM_StringDescr&>(d).SetValue(t);
      return true;
    case kDescrComment: static_cast<ZQM_CommentDescr&>(d).SetComment(t); return true;
    case kDescrInt: {
      int32_t v = 0;
      if (!expfiles::ParseIntValue(t, v)) return false;
      static_cast<ZQM_IntDescr&>(d).SetValue(v);
      return true;
    }
    case kDescrFloat: static_cast<ZQM_FloatDescr&>(d).SetValue(expfiles::ParseFloatValue(t)); return true;
    default: return true;
  }
}
