// Edit controls: a comment edit painted in a background colour of the
// dialog's choosing, a digits-only edit, and an edit for names that become
// file or folder names. The two filtering edits drop refused typed
// characters and also validate the whole text, so a paste cannot bring in
// what typing could not.
#pragma once

#include <QColor>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QValidator>

class CZQMCommentEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit CZQMCommentEdit(QWidget* parent = nullptr);
  void SetBackgroundColor(const QColor& color);
  bool HasBackgroundColor() const { return m_bHasBrush; }
  QColor GetBackgroundColor() const { return m_color; }

 private:
  QColor m_color;
  bool m_bHasBrush = false;
};

// Digits only.
class CZQMDigitsValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& text, int& pos) const override;
};

// Names that become a file or folder name: none of the characters
// " # % & * / : < > ? \ { | } ~, and never "." or "..".
class CZQMNameValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& text, int& pos) const override;
  static bool IsRefusedChar(QChar c);
  static bool IsAcceptableName(const QString& name);
};

class CZQMEditCheck : public QLineEdit {
  Q_OBJECT
 public:
  explicit CZQMEditCheck(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

class CZQMExperNameEditCheck : public QLineEdit {
  Q_OBJECT
 public:
  explicit CZQMExperNameEditCheck(QWidget* parent = nullptr);
  // The text is a usable name (not empty, not "." or "..").
  bool HasAcceptableName() const { return CZQMNameValidator::IsAcceptableName(text()); }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};
