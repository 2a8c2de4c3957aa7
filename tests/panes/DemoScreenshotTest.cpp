// Runs the demo program that shows every item kind and keeps its screenshot
// under the build folder; the picture holds the swatch, slider and button
// colours the rows draw.
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

bool HasColour(const QImage& img, const QColor& c, int tolerance = 0) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor p = img.pixelColor(x, y);
      if (std::abs(p.red() - c.red()) <= tolerance && std::abs(p.green() - c.green()) <= tolerance &&
          std::abs(p.blue() - c.blue()) <= tolerance)
        return true;
    }
  return false;
}

TEST(DemoScreenshotTest, DemoShowsEveryItemKind) {
  for (const char* theme : {"2", "6"}) {
    const QString path = QStringLiteral(MORVEXA_TEST_BINARY_DIR "/property-grid-theme%1.png").arg(theme);
    QFile::remove(path);
    QProcess demo;
    demo.start(QStringLiteral(MORVEXA_BIN_DIR "/PropertyGridDemo"),
               {QStringLiteral("--theme"), QString::fromLatin1(theme), QStringLiteral("--screenshot"), path});
    ASSERT_TRUE(demo.waitForFinished(60000));
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();
    // Setting values from code notified nobody: the owner came last.
    EXPECT_TRUE(demo.readAllStandardOutput().isEmpty());
    const QImage img(path);
    ASSERT_FALSE(img.isNull()) << path.toStdString();
    EXPECT_GE(img.width(), 360);
    EXPECT_TRUE(HasColour(img, QColor(230, 60, 40))) << "active swatch";
    EXPECT_TRUE(HasColour(img, QColor(202, 200, 187))) << "inactive swatch";
    EXPECT_TRUE(HasColour(img, QColor(255, 0, 0))) << "send row swatch";
    EXPECT_TRUE(HasColour(img, QColor(128, 128, 128))) << "read-only text";
  }
}

}  // namespace
