/*
 * Answers the UserPrompts questions with modal Qt dialogs. Each call blocks in the dialog's own
 * event loop until the user closes it. The button taken then becomes the return value the
 * interface promises, with an empty string or no value for a cancel.
 */
#include "UserPrompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace VelkorGUI {

void DialogPrompts::warning(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

void DialogPrompts::information(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

bool DialogPrompts::confirm(QWidget *parent, const QString &title, const QString &text, const QString &acceptLabel)
{
    // Built without buttons, so the only answers are the two added below.
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText); // the text may name radios and quote their errors
    QPushButton *accept = box.addButton(acceptLabel, QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    // Enter on a reflex must not be the destructive answer.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Closing the window counts as the escape button, Cancel, so only the accept button gives
    // true.
    return box.clickedButton() == accept;
}

QString DialogPrompts::saveFileName(QWidget *parent, const QString &caption, const QString &proposedPath,
                                    const QString &filter, const QString &defaultSuffix)
{
    QFileDialog dialog(parent, caption, proposedPath, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    // A cancelled dialog gives an empty string; otherwise the first selected path is returned.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

QString DialogPrompts::password(QWidget *parent, const QString &title, const QString &text)
{
    return QInputDialog::getText(parent, title, text, QLineEdit::Password);
}

std::optional<QString> DialogPrompts::text(QWidget *parent, const QString &title, const QString &label, int maxLength)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(label);
    // The label may name a radio: shown as typed, never as markup.
    if (auto *shown = dialog.findChild<QLabel *>())
        shown->setTextFormat(Qt::PlainText);
    // The limit goes on the dialog's first line edit, so longer input is cut at maxLength
    // characters when typed or pasted.
    if (auto *field = dialog.findChild<QLineEdit *>())
        field->setMaxLength(maxLength);
    // A rejected dialog gives no value, while an accepted empty line gives an empty string.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

QString DialogPrompts::openFileName(QWidget *parent, const QString &caption, const QString &filter)
{
    // No start directory is given, so the dialog opens wherever Qt chooses.
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

} // namespace VelkorGUI
