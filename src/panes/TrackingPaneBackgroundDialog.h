// CShowBgrImageDialog: a source's background image stretched over the
// dialog, or a grey area saying it is not ready.
#pragma once

#include <QDialog>
#include <QImage>

class CShowBgrImageDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CShowBgrImageDialog(QWidget* parent = nullptr);
  // An image of width x height pixels at 3 bytes each (blue, green, red),
  // rows bottom-up, as the engine copies its background.
  void SetImage(const uint8_t* bgrBottomUp, int width, int height) { m_image = ImageFromBgr(bgrBottomUp, width, height); }
  static QImage ImageFromBgr(const uint8_t* bgrBottomUp, int width, int height);
  // The same from a buffer of `bytes` bytes: no image unless the size is a
  // frame's (1 to 16384 pixels each way) and the buffer holds exactly its
  // width x height x 3 bytes.
  static QImage ImageFromBgr(const uint8_t* bgrBottomUp, size_t bytes, int width, int height);
  void SetImage(const QImage& image) { m_image = image; }
  const QImage& GetImage() const { return m_image; }
  static QString NotReadyText() { return QStringLiteral("Backround image is not ready."); }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QImage m_image;
};
