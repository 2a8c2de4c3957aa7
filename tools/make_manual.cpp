// Makes the user manual that Help > User Manual opens: the Markdown pages
// given (the README and the guides of docs/, with their pictures) read by
// Qt's own Markdown reader, one after the other, each from a new sheet,
// written as a PDF file.
// The build runs it; the pictures are looked for beside each page.
//
//   make_manual output.pdf page.md [page.md ...]
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>
#include <algorithm>
#include <cstdio>

namespace {

// Widest a picture is drawn, in the document's pixels (an A4 page's text
// at the screen's 96 dots per inch is about 680).
constexpr double kPictureWidth = 640;

// The page's text with every picture named by its full path, so that the
// pages of several folders can stand in one document.
QString WithFullPicturePaths(const QString& text, const QDir& folder) {
  static const QRegularExpression picture(QStringLiteral("!\\[([^\\]]*)\\]\\(([^)\\s]+)\\)"));
  QString out;
  qsizetype from = 0;
  for (auto it = picture.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += text.mid(from, m.capturedStart() - from);
    const QString target = m.captured(2);
    const QString path = QUrl(target).isRelative() ? folder.absoluteFilePath(target) : target;
    out += QStringLiteral("![%1](%2)").arg(m.captured(1), QUrl::fromLocalFile(path).toString());
    from = m.capturedEnd();
  }
  return out + text.mid(from);
}

// Every picture loaded into the document and drawn at most a page wide;
// false when one cannot be read.
bool PlacePictures(QTextDocument& doc) {
  bool allRead = true;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (!f.charFormat().isImageFormat()) continue;
      QTextImageFormat image = f.charFormat().toImageFormat();
      const QUrl url(image.name());
      const QImage picture(url.toLocalFile());
      if (picture.isNull()) {
        std::fprintf(stderr, "make_manual: cannot read the picture %s\n", qPrintable(url.toLocalFile()));
        allRead = false;
        continue;
      }
      doc.addResource(QTextDocument::ImageResource, url, picture);
      const double width = std::min<double>(picture.width(), kPictureWidth);
      image.setWidth(width);
      image.setHeight(width * picture.height() / picture.width());
      QTextCursor c(&doc);
      c.setPosition(f.position());
      c.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
      c.setCharFormat(image);
    }
  }
  return allRead;
}

// Every page but the first begins on a new sheet: its title, the page's
// one first-level heading.
void BreakBeforePages(QTextDocument& doc) {
  bool first = true;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    if (b.blockFormat().headingLevel() != 1) continue;
    if (first) {
      first = false;
      continue;
    }
    QTextBlockFormat f = b.blockFormat();
    f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextCursor(b).setBlockFormat(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: make_manual output.pdf page.md [page.md ...]\n");
    return 2;
  }
  QString markdown;
  for (const QString& page : args.mid(1)) {
    QFile f(page);
    if (!f.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "make_manual: cannot read %s\n", qPrintable(page));
      return 1;
    }
    markdown += WithFullPicturePaths(QString::fromUtf8(f.readAll()), QFileInfo(page).absoluteDir()) +
                QStringLiteral("\n\n");
  }
  QTextDocument doc;
  doc.setMarkdown(markdown);
  if (!PlacePictures(doc)) return 1;
  BreakBeforePages(doc);

  const QString output = args[0];
  QDir().mkpath(QFileInfo(output).absolutePath());
  // Written beside the manual and moved over it: an interrupted build
  // leaves the old manual whole.
  QSaveFile file(output);
  if (!file.open(QIODevice::WriteOnly)) {
    std::fprintf(stderr, "make_manual: cannot write %s\n", qPrintable(output));
    return 1;
  }
  {
    QPdfWriter pdf(&file);
    pdf.setTitle(QStringLiteral("Morvexa User Manual"));
    pdf.setCreator(QStringLiteral("Morvexa"));
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                  QPageLayout::Millimeter));
    doc.print(&pdf);
  }
  if (!file.commit()) {
    std::fprintf(stderr, "make_manual: cannot write %s\n", qPrintable(output));
    return 1;
  }
  return 0;
}
