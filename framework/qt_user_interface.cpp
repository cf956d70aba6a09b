/*
 * Implements the UserInterface calls with modal Qt dialogs, converting the 8-bit texts byte for
 * byte as Latin-1. Both message kinds show a single OK button and block in exec until the box is
 * closed. OpenFile runs a file dialog and returns the chosen path, or nothing when the user
 * cancels.
 */
#include "framework/qt_user_interface.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include "framework/file_filter.h"

namespace framework {

namespace {

QString FromLatin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void QtUserInterface::DialogMessage(QWidget* owner, const std::string& caption, const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, FromLatin1(caption), FromLatin1(text), QMessageBox::Ok, owner);
  // Plain text makes markup-like characters in a message show literally instead of being read as
  // rich text.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void QtUserInterface::AppMessage(QWidget* owner, const std::string& text) {
  QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), FromLatin1(text), QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

std::optional<std::string> QtUserInterface::OpenFile(QWidget* owner, const FileOpenOptions& options) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(options.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  const QStringList filters = ToQtNameFilters(options.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!options.defaultExtension.empty()) dialog.setDefaultSuffix(QString::fromStdString(options.defaultExtension));
  // decodeName and encodeName convert with the local file-name encoding, so the returned path
  // holds the bytes the file system uses.
  if (!options.initialName.empty()) dialog.selectFile(QFile::decodeName(options.initialName.c_str()));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return QFile::encodeName(chosen.front()).toStdString();
}

UserInterface& DefaultUserInterface() {
  static QtUserInterface instance;
  return instance;
}

}  // namespace framework
