// The walks read counts and times off the screen with screen_look's "read":
// every number a grid cell can show must be read as it stands, a lone digit
// unlike a zero (4, 1, 7) as well as the others.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "test_tools";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

// A column of texts at 13 pixels in the desktop's font; `cells`: each grey
// on white, centred between a grid's grey lines 26 pixels apart, as the
// Event Statistics pane shows its read-only figures; otherwise black on
// white, 30 pixels apart.
QImage Column(const QStringList& texts, bool cells) {
  App();
  const int w = 44, h = cells ? 26 : 30;
  QImage image(w + 80, h * int(texts.size()) + 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  QFont font = QGuiApplication::font();
  font.setPixelSize(13);
  p.setFont(font);
  for (int i = 0; i < texts.size(); ++i) {
    const QRect cell(10, 10 + h * i, w, h);
    if (cells) {
      p.setPen(QColor(208, 208, 208));
      p.drawRect(cell);
      p.setPen(QColor(120, 120, 120));
      p.drawText(cell, Qt::AlignCenter, texts[i]);
    } else {
      p.setPen(Qt::black);
      p.drawText(QPoint(40, 25 + h * i), texts[i]);
    }
  }
  return image;
}

// screen_look's readings of the picture, top to bottom.
QStringList Read(const QImage& image, const QStringList& patterns) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("column.png"));
  EXPECT_TRUE(image.save(file));
  QProcess look;
  QStringList args{QStringLiteral("read")};
  args << patterns << QStringLiteral("--px") << QStringLiteral("13") << QStringLiteral("--min")
       << QStringLiteral("0.85") << QStringLiteral("--from") << file;
  look.start(QStringLiteral(MORVEXA_BIN_DIR "/screen_look"), args);
  EXPECT_TRUE(look.waitForFinished(60000));
  EXPECT_EQ(look.exitCode(), 0) << look.readAllStandardError().toStdString();
  QStringList read;
  for (const QString& line : QString::fromUtf8(look.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f.size() >= 4) read << f[3];
  }
  return read;
}

TEST(ScreenLook, EveryLoneDigitInAGridsCellIsRead) {
  const QStringList digits{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  EXPECT_EQ(Read(Column(digits, true), {QStringLiteral("9")}), digits);
}

TEST(ScreenLook, ANumberIsReadWholeNotDigitByDigit) {
  const QStringList counts{"4", "17", "41", "111", "6", "704"};
  EXPECT_EQ(Read(Column(counts, false), {"9", "99", "999"}), counts);
}

TEST(ScreenLook, TimesAreReadWithTheirPoint) {
  const QStringList times{"1.167", "5.700", "0.633", "8.233"};
  EXPECT_EQ(Read(Column(times, false), {QStringLiteral("9.999")}), times);
}

}  // namespace
