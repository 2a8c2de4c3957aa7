// Looks at the X screen as a person in front of it would, for scripts that
// drive a program from outside with X input (scripts/first-session-check):
// where a button's image or a text is shown, where the live video pictures
// are, what colour a pixel has. It knows nothing of the program it looks
// at: it reads the screen (or a saved picture of it) and the desktop's own
// icon theme and fonts.
//
//   screen_look shot FILE
//   screen_look icon NAME [--size N] [--badge]         matches: x y score
//   screen_look text TEXT [--font F] [--pt N|--px N] [--bold|--weight W]
//   screen_look read PATTERN... [font]                  x y score text
//       (each 9 of a pattern a digit: 999 a number of three digits, 99:99:99)
//   screen_look pictures [--min-width N] [--dark]       x y w h
//   screen_look pixel X Y                               r g b
//   screen_look count R,G,B [--tolerance T]             pixels of that colour
//
// Every look takes --in X,Y,W,H (only that part of the screen), --from FILE
// (a saved picture instead of the screen) and --min SCORE (matches from 0
// to 1, 1 the same pixels). Matches are printed best first, one a line, at
// their centre in screen coordinates; the exit status is 1 when there is
// none.
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {

struct Options {
  QRect in;
  QString from;
  double min = -1;
  int size = 16;
  bool badge = false;
  QString font;
  double pt = 0;
  int px = 0;
  bool bold = false;
  int weight = 0;
  int minWidth = 160;
  bool dark = false;
  int tolerance = 12;
};

struct Match {
  int x, y;
  double score;
};

QImage Screen(const Options& o) {
  QImage image;
  if (!o.from.isEmpty())
    image.load(o.from);
  else if (QScreen* screen = QGuiApplication::primaryScreen())
    image = screen->grabWindow(0).toImage();
  return image.convertToFormat(QImage::Format_RGB888);
}

// The part of the screen looked at, and its offset.
cv::Mat Part(const QImage& screen, const Options& o, QPoint& offset) {
  QRect r = screen.rect();
  if (o.in.isValid()) r = r.intersected(o.in);
  offset = r.topLeft();
  const cv::Mat whole(screen.height(), screen.width(), CV_8UC3, const_cast<uchar*>(screen.constBits()),
                      size_t(screen.bytesPerLine()));
  if (r.isEmpty()) return cv::Mat();
  return whole(cv::Rect(r.x(), r.y(), r.width(), r.height())).clone();
}

// The theme's image of that name, as a program of this desktop draws it.
QImage ThemeImage(const QString& name, int size) {
  static const char* const kinds[] = {"actions", "places", "devices", "status", "apps",
                                      "mimetypes", "categories", "emblems", "preferences"};
  for (const QString& root : QIcon::themeSearchPaths())
    for (const char* kind : kinds) {
      const QString path = root + QStringLiteral("/breeze/") + QLatin1String(kind) + QLatin1Char('/') +
                           QString::number(size == 16 ? 16 : 22) + QLatin1Char('/') + name + QStringLiteral(".svg");
      if (QFileInfo::exists(path)) {
        QPixmap pm = QIcon(path).pixmap(QSize(size, size));
        pm.setDevicePixelRatio(1);
        if (pm.size() != QSize(size, size)) pm = pm.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return pm.toImage().convertToFormat(QImage::Format_ARGB32);
      }
    }
  return QImage();
}

// Peaks of a score map (higher is better), each at least `apart` pixels
// from a better one.
std::vector<Match> Peaks(const cv::Mat& score, double min, cv::Size templ, QPoint offset, int apart) {
  std::vector<Match> all;
  for (int y = 0; y < score.rows; ++y) {
    const float* row = score.ptr<float>(y);
    for (int x = 0; x < score.cols; ++x)
      if (row[x] >= min) all.push_back({x, y, row[x]});
  }
  std::sort(all.begin(), all.end(), [](const Match& a, const Match& b) { return a.score > b.score; });
  std::vector<Match> kept;
  for (const Match& m : all) {
    bool near = false;
    for (const Match& k : kept) near = near || (std::abs(k.x - m.x) < apart && std::abs(k.y - m.y) < apart);
    if (!near) kept.push_back(m);
    if (kept.size() >= 50) break;
  }
  for (Match& m : kept) {
    m.x += offset.x() + templ.width / 2;
    m.y += offset.y() + templ.height / 2;
  }
  return kept;
}

// Where the icon is shown. A first look compares its opaque pixels only (the
// button's background is not known yet), which any image that covers them
// passes as well, a filled square that of a cross; the second look draws
// the icon over the background its transparent pixels show there and
// compares every pixel. The score is 1 minus the root-mean-square
// difference over 255. A badge in the lower right corner (a command's
// number or letter drawn on the theme's image) is left out.
std::vector<Match> FindIcon(const QImage& screen, const QString& name, const Options& o) {
  const QImage icon = ThemeImage(name, o.size);
  if (icon.isNull()) {
    std::fprintf(stderr, "screen_look: the theme has no image \"%s\"\n", qPrintable(name));
    return {};
  }
  QPoint offset;
  const cv::Mat part = Part(screen, o, offset);
  const int w = icon.width(), h = icon.height();
  if (part.empty() || part.cols < w || part.rows < h) return {};
  cv::Mat templ(h, w, CV_8UC3), mask(h, w, CV_8UC3, cv::Scalar(0, 0, 0));
  const int badge = o.badge ? (o.size * 9 + 8) / 16 : 0;
  auto inBadge = [&](int x, int y) { return x >= w - badge - 1 && y >= h - badge - 1; };
  int opaque = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb p = icon.pixel(x, y);
      templ.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(qRed(p)), uchar(qGreen(p)), uchar(qBlue(p)));
      if (qAlpha(p) == 255 && !inBadge(x, y)) {
        mask.at<cv::Vec3b>(y, x) = cv::Vec3b(1, 1, 1);
        ++opaque;
      }
    }
  if (opaque == 0) return {};
  cv::Mat sq;
  cv::matchTemplate(part, templ, sq, cv::TM_SQDIFF, mask);
  cv::Mat score(sq.size(), CV_32F, cv::Scalar(0));
  const double min = o.min >= 0 ? o.min : 0.985;
  for (int y = 0; y < sq.rows; ++y)
    for (int x = 0; x < sq.cols; ++x) {
      if (1.0 - std::sqrt(std::max(0.0f, sq.at<float>(y, x)) / (3.0 * opaque)) / 255.0 < min) continue;
      // The background: the median of what the transparent pixels show.
      std::vector<int> channel[3];
      for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u)
          if (qAlpha(icon.pixel(u, v)) == 0 && !inBadge(u, v)) {
            const cv::Vec3b s = part.at<cv::Vec3b>(y + v, x + u);
            for (int c = 0; c < 3; ++c) channel[c].push_back(s[c]);
          }
      double back[3] = {0, 0, 0};
      for (int c = 0; c < 3 && !channel[0].empty(); ++c) {
        std::nth_element(channel[c].begin(), channel[c].begin() + long(channel[c].size() / 2), channel[c].end());
        back[c] = channel[c][channel[c].size() / 2];
      }
      double sum = 0;
      int n = 0;
      for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
          if (inBadge(u, v)) continue;
          const QRgb p = icon.pixel(u, v);
          const double a = qAlpha(p) / 255.0;
          const int drawn[3] = {qRed(p), qGreen(p), qBlue(p)};
          const cv::Vec3b s = part.at<cv::Vec3b>(y + v, x + u);
          for (int c = 0; c < 3; ++c) {
            const double d = a * drawn[c] + (1 - a) * back[c] - s[c];
            sum += d * d;
          }
          ++n;
        }
      score.at<float>(y, x) = float(1.0 - std::sqrt(sum / (3.0 * n)) / 255.0);
    }
  return Peaks(score, min, templ.size(), offset, std::max(4, o.size / 2));
}

QFont FontOf(const Options& o) {
  QFont font = QGuiApplication::font();
  if (!o.font.isEmpty()) font.setFamily(o.font);
  if (o.px > 0) font.setPixelSize(o.px);
  else if (o.pt > 0) font.setPointSizeF(o.pt);
  font.setBold(o.bold);
  if (o.weight > 0) font.setWeight(QFont::Weight(o.weight));
  return font;
}

// The text drawn dark on white in the font of the options, with `margin`
// pixels of background round it: cut to its ink's box, or with `layout`,
// to the room the text takes along its line (the same for every text of
// as many digits; its glyphs' side bearings are its margin there) and the
// height of the ink of `layout`'s characters.
cv::Mat TextImage(const QString& text, const Options& o, int margin, const QString& layout = QString()) {
  const QFont font = FontOf(o);
  const QFontMetrics fm(font);
  const int x0 = 4 + margin, base = 4 + margin + fm.ascent();
  QImage drawn(fm.horizontalAdvance(text) + 8 + 2 * margin, fm.height() + 8 + 2 * margin, QImage::Format_Grayscale8);
  drawn.fill(255);
  {
    QPainter p(&drawn);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(x0, base, text);
  }
  QRect box;
  if (!layout.isEmpty()) {
    const QRect ink = fm.tightBoundingRect(layout);
    box = QRect(x0, base + ink.top(), fm.horizontalAdvance(text), ink.height());
  } else {
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x)
        if (qGray(drawn.pixel(x, y)) < 224) box |= QRect(x, y, 1, 1);
  }
  if (box.isEmpty()) return cv::Mat();
  const int along = layout.isEmpty() ? margin : 0;
  box.adjust(-along, -margin, along, margin);
  const QImage cut = drawn.copy(box);
  return cv::Mat(cut.height(), cut.width(), CV_8U, const_cast<uchar*>(cut.constBits()), size_t(cut.bytesPerLine())).clone();
}

// How alike the text is to each place of the grey screen: the normalised
// correlation of the grey levels, so any colour of text and background
// matches, light text on a dark background (a selected row) too.
cv::Mat TextScores(const cv::Mat& grey, const cv::Mat& templ) {
  cv::Mat score;
  if (templ.empty() || grey.cols < templ.cols || grey.rows < templ.rows) return score;
  cv::matchTemplate(grey, templ, score, cv::TM_CCOEFF_NORMED);
  return cv::abs(score);
}

cv::Mat Grey(const QImage& screen, const Options& o, QPoint& offset) {
  const cv::Mat part = Part(screen, o, offset);
  cv::Mat grey;
  if (!part.empty()) cv::cvtColor(part, grey, cv::COLOR_RGB2GRAY);
  return grey;
}

// Where the text is shown.
std::vector<Match> FindText(const QImage& screen, const QString& text, const Options& o) {
  QPoint offset;
  const cv::Mat grey = Grey(screen, o, offset);
  const cv::Mat templ = TextImage(text, o, 1);
  const cv::Mat score = TextScores(grey, templ);
  if (score.empty()) return {};
  return Peaks(score, o.min >= 0 ? o.min : 0.97, templ.size(), offset, std::max(4, templ.rows / 2));
}

struct Reading {
  QString text;
  QRect box;
  double score;
};

// The correlation of `templ` with the grey screen at the best place within
// `jitter` pixels of `at` (its top left corner), and that place.
double ScoreNear(const cv::Mat& grey, const cv::Mat& templ, QPoint& at, int jitter) {
  const cv::Rect near(at.x() - jitter, at.y() - jitter, templ.cols + 2 * jitter, templ.rows + 2 * jitter);
  const cv::Rect clipped = near & cv::Rect(0, 0, grey.cols, grey.rows);
  if (clipped.width < templ.cols || clipped.height < templ.rows) return 0;
  const cv::Mat score = TextScores(grey(clipped), templ);
  double best = 0;
  cv::Point where;
  cv::minMaxLoc(score, nullptr, &best, nullptr, &where);
  at = QPoint(clipped.x + where.x, clipped.y + where.y);
  return best;
}

// What is written where text of the pattern is shown: each '9' of the
// pattern a digit, every other character itself ("99:99:99" a duration).
// The places come from the pattern drawn with each digit in all of its
// places, the best of the ten at each point (the digits of the desktop's
// fonts are all as wide; a lone 4 or 1 is too unlike a 0 to be found by
// zeros alone); at each, every digit in turn is the one
// of 0-9 that makes the drawn text most alike, and what is read counts when
// the whole text, drawn, matches. Of a text and a longer one it is part of
// (93 of 933) that match as well, the longer is read.
std::vector<Reading> Read(const QImage& screen, const QStringList& patterns, const Options& o) {
  QPoint offset;
  const cv::Mat grey = Grey(screen, o, offset);
  const double min = o.min >= 0 ? o.min : 0.95;
  std::vector<Reading> all;
  for (const QString& pattern : patterns) {
    QString text = pattern;
    text.replace(QLatin1Char('9'), QLatin1Char('0'));
    const QString layout = QStringLiteral("0123456789") + pattern;
    const cv::Mat first = TextImage(text, o, 1, layout);
    cv::Mat score = TextScores(grey, first);
    if (score.empty()) continue;
    for (char d = '1'; d <= '9' && pattern.contains(QLatin1Char('9')); ++d) {
      QString same = pattern;
      same.replace(QLatin1Char('9'), QLatin1Char(d));
      const cv::Mat other = TextScores(grey, TextImage(same, o, 1, layout));
      if (other.size() == score.size()) cv::max(score, other, score);
    }
    std::vector<Match> places = Peaks(score, 0.3, first.size(), QPoint(), std::max(4, first.rows / 2));
    if (places.size() > 40) places.resize(40);
    for (const Match& m : places) {
      QPoint at(m.x - first.cols / 2, m.y - first.rows / 2);
      QString read = text;
      for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < pattern.size(); ++i) {
          if (pattern[i] != QLatin1Char('9')) continue;
          double best = -1;
          QChar bestDigit = read[i];
          for (char d = '0'; d <= '9'; ++d) {
            QString trial = read;
            trial[i] = QLatin1Char(d);
            QPoint where = at;
            const double sc = ScoreNear(grey, TextImage(trial, o, 1, layout), where, 2);
            if (sc > best) best = sc, bestDigit = QLatin1Char(d);
          }
          read[i] = bestDigit;
        }
      const cv::Mat drawn = TextImage(read, o, 1, layout);
      QPoint where = at;
      const double sc = ScoreNear(grey, drawn, where, 2);
      if (sc >= min) all.push_back({read, QRect(where + offset, QSize(drawn.cols, drawn.rows)), sc});
    }
  }
  // Every reading kept matches as a whole; the longer go first, so that the
  // digits of a number, each read alone as well, are covered by it.
  std::sort(all.begin(), all.end(), [](const Reading& a, const Reading& b) {
    return a.text.size() != b.text.size() ? a.text.size() > b.text.size() : a.score > b.score;
  });
  std::vector<Reading> kept;
  for (const Reading& r : all) {
    bool covered = false;
    for (const Reading& k : kept) {
      const QRect both = r.box.intersected(k.box);
      const int smaller = std::min(r.box.width() * r.box.height(), k.box.width() * k.box.height());
      covered = covered || (!both.isEmpty() && both.width() * both.height() * 2 > smaller);
    }
    if (!covered) kept.push_back(r);
  }
  std::sort(kept.begin(), kept.end(), [](const Reading& a, const Reading& b) {
    return a.box.center().y() != b.box.center().y() ? a.box.center().y() < b.box.center().y()
                                                    : a.box.center().x() < b.box.center().x();
  });
  return kept;
}

// The live video pictures: large bright areas (the simulated floor), each
// the box of a connected region of near-white pixels; with --dark, of the
// dim floor of a dark arena (greys 4 to 40, which neither the black of a
// view without a picture nor the panes have): the arena's box, not the
// whole picture's, since the darkness round the arena shows black.
std::vector<QRect> FindPictures(const QImage& screen, const Options& o) {
  QPoint offset;
  const cv::Mat part = Part(screen, o, offset);
  if (part.empty()) return {};
  cv::Mat bright;
  if (o.dark)
    cv::inRange(part, cv::Scalar(4, 4, 4), cv::Scalar(40, 40, 40), bright);
  else
    cv::inRange(part, cv::Scalar(225, 225, 225), cv::Scalar(255, 255, 255), bright);
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(bright, labels, stats, centroids, 8);
  std::vector<QRect> out;
  for (int i = 1; i < n; ++i) {
    const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
    const int area = stats.at<int>(i, cv::CC_STAT_AREA);
    // Mostly filled: a picture, not the outline of a white grid.
    if (w >= o.minWidth && h >= o.minWidth * 3 / 4 && area >= w * h / 2)
      out.push_back(QRect(stats.at<int>(i, cv::CC_STAT_LEFT) + offset.x(), stats.at<int>(i, cv::CC_STAT_TOP) + offset.y(), w, h));
  }
  std::sort(out.begin(), out.end(), [](const QRect& a, const QRect& b) {
    return a.y() / 50 != b.y() / 50 ? a.y() < b.y() : a.x() < b.x();
  });
  return out;
}

int Usage() {
  std::fprintf(stderr,
               "usage: screen_look shot FILE | icon NAME [--size N] [--badge] | text TEXT [--font F] [--pt N|--px N] "
               "[--bold|--weight W] | read PATTERN... [font options] | pictures [--min-width N] [--dark] | pixel X Y | count R,G,B [--tolerance T]\n"
               "       options of every look: --in X,Y,W,H  --from FILE  --min SCORE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The theme's images are drawn from SVG; no session is needed for that.
  QGuiApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) return Usage();
  const QString what = args.takeFirst();
  QStringList plain;
  Options o;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == QLatin1String("--badge")) o.badge = true;
    else if (a == QLatin1String("--bold")) o.bold = true;
    else if (a == QLatin1String("--dark")) o.dark = true;
    else if (a.startsWith(QLatin1String("--")) && !hasValue) return Usage();
    else if (a == QLatin1String("--in")) {
      const QStringList v = args[++i].split(QLatin1Char(','));
      if (v.size() != 4) return Usage();
      o.in = QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
    } else if (a == QLatin1String("--from")) o.from = args[++i];
    else if (a == QLatin1String("--min")) o.min = args[++i].toDouble();
    else if (a == QLatin1String("--size")) o.size = args[++i].toInt();
    else if (a == QLatin1String("--font")) o.font = args[++i];
    else if (a == QLatin1String("--pt")) o.pt = args[++i].toDouble();
    else if (a == QLatin1String("--px")) o.px = args[++i].toInt();
    else if (a == QLatin1String("--weight")) o.weight = args[++i].toInt();
    else if (a == QLatin1String("--min-width")) o.minWidth = args[++i].toInt();
    else if (a == QLatin1String("--tolerance")) o.tolerance = args[++i].toInt();
    else plain << a;
  }
  const QImage screen = Screen(o);
  if (screen.isNull()) {
    std::fprintf(stderr, "screen_look: no screen to look at\n");
    return 2;
  }
  if (what == QLatin1String("shot")) {
    if (plain.size() != 1) return Usage();
    return screen.save(plain[0]) ? 0 : 2;
  }
  if (what == QLatin1String("icon") || what == QLatin1String("text")) {
    if (plain.size() != 1) return Usage();
    const std::vector<Match> found = what == QLatin1String("icon") ? FindIcon(screen, plain[0], o) : FindText(screen, plain[0], o);
    for (const Match& m : found) std::printf("%d %d %.3f\n", m.x, m.y, m.score);
    return found.empty() ? 1 : 0;
  }
  if (what == QLatin1String("read")) {
    if (plain.isEmpty()) return Usage();
    const std::vector<Reading> found = Read(screen, plain, o);
    for (const Reading& r : found)
      std::printf("%d %d %.3f %s\n", r.box.center().x(), r.box.center().y(), r.score, qPrintable(r.text));
    return found.empty() ? 1 : 0;
  }
  if (what == QLatin1String("pictures")) {
    const std::vector<QRect> found = FindPictures(screen, o);
    for (const QRect& r : found) std::printf("%d %d %d %d\n", r.x(), r.y(), r.width(), r.height());
    return found.empty() ? 1 : 0;
  }
  if (what == QLatin1String("pixel")) {
    if (plain.size() != 2) return Usage();
    const QPoint at(plain[0].toInt(), plain[1].toInt());
    if (!screen.rect().contains(at)) return 2;
    const QRgb p = screen.pixel(at);
    std::printf("%d %d %d\n", qRed(p), qGreen(p), qBlue(p));
    return 0;
  }
  if (what == QLatin1String("count")) {
    const QStringList c = plain.value(0).split(QLatin1Char(','));
    if (c.size() != 3) return Usage();
    QPoint offset;
    const cv::Mat part = Part(screen, o, offset);
    if (part.empty()) return 2;
    const int t = o.tolerance;
    cv::Mat hit;
    cv::inRange(part, cv::Scalar(c[0].toInt() - t, c[1].toInt() - t, c[2].toInt() - t),
                cv::Scalar(c[0].toInt() + t, c[1].toInt() + t, c[2].toInt() + t), hit);
    std::printf("%d\n", cv::countNonZero(hit));
    return 0;
  }
  return Usage();
}
