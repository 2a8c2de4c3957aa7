// Answers the next file dialog the program opens as a user does: the path
// typed into its name box, then Open or Save. Tried again at every tick
// until the dialog has closed (a busy machine may show it late, or take the
// first answer before the dialog is ready for it).
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QString>
#include <QTimer>

namespace testsupport {

inline void AnswerNextFileDialog(const QString& path) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, path] {
    QFileDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
    if (!dialog) return;
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      name->setText(path);
    else
      dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept");
    if (dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
  });
  timer->start();
}

}  // namespace testsupport
