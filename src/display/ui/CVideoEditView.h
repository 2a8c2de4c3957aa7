// CVideoEditView: the "Video Edit" pane's controls for all open video files
// together: one frame backward, play or pause, one frame forward, repeat, a
// position slider and the current and total frame numbers. It drives the
// main frame's file-playback commands and the playback timer through the
// view host and shows the shared playback state.
#pragma once

#include <QIcon>
#include <QWidget>

#include "framelib/ZorvPane.h"

class QLineEdit;
class QLabel;
class QSlider;
class QToolButton;

class CVideoEditView : public QWidget, public CZorvView {
  Q_OBJECT
 public:
  // Control ids of the form.
  enum : int {
    kHiddenText = 1086, kBackward = 1087, kPlay = 1088, kForward = 1089, kFrameBox = 1090, kRepeat = 1091,
    kSlider = 1092, kCountBox = 1093
  };
  explicit CVideoEditView(QWidget* parent = nullptr);
  ~CVideoEditView() override;

  void OnInitialUpdate() override;
  void EnableControls(bool enabled);
  void ShowFrameNumber(int i);
  void UpdatePlaybackState();
  void ShowPlayButton();

  // The buttons' actions (the clicks call them).
  void OnBackward();
  void OnForward();
  void OnPlayPause();
  void OnRepeat();
  // A slider notification: code 8 is the end of tracking, others move.
  void OnSlider(int code);
  void LayOut(int cx);

  QToolButton* Button(int id) const;
  QSlider* Slider() const { return m_slider; }
  QLineEdit* FrameBox() const { return m_frameBox; }
  QLineEdit* CountBox() const { return m_countBox; }
  // Which of the play, pause and stop icons button 1088 shows (2, 3, 5).
  int PlayIcon() const { return m_playIcon; }
  int LayoutUnit() const { return m_unit; }
  // Two rows of buttons high: the slider above, the buttons and the number
  // boxes below; the docking layout gives the pane no less.
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void SetPlayIcon(int image, const QString& tip);
  static QIcon MakeIcon(int image);

  QLabel* m_hidden = nullptr;
  QToolButton* m_backward = nullptr;
  QToolButton* m_play = nullptr;
  QToolButton* m_forward = nullptr;
  QToolButton* m_repeat = nullptr;
  QSlider* m_slider = nullptr;
  QLineEdit* m_frameBox = nullptr;
  QLineEdit* m_countBox = nullptr;
  int m_unit = 0;
  int m_playIcon = 2;
  bool m_initialised = false;
};

// The view the main frame calls back (null while none exists).
extern CVideoEditView* g_pVideoEditView;

class CVideoEditPane : public CZorvPane {
  Q_OBJECT
 public:
  static constexpr unsigned kPaneId = 33253;
  CVideoEditPane() : CZorvPane(kPaneId) {}
  QString GetTitle() const override { return QStringLiteral("Video Edit"); }
  QSize GetDefaultSize() const override { return QSize(600, 150); }
  QWidget* CreateClientWnd(QWidget* parent) override;
  CVideoEditView* View() const { return m_view; }

 private:
  CVideoEditView* m_view = nullptr;
};
