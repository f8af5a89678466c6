/*
 * Implements the prompts with blocking Qt message boxes and the platform's save-file dialog. Each
 * method passes straight through to one static Qt call.
 */
#include "UserPrompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace VelkorGUI {

void DialogPrompts::warning(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

void DialogPrompts::information(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

bool DialogPrompts::question(QWidget *parent, const QString &title, const QString &text)
{
    // No is the default button, so accepting the box with Enter answers no. Any result other than
    // Yes yields false.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

QString DialogPrompts::saveFileName(QWidget *parent, const QString &caption, const QString &proposedPath,
                                    const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, proposedPath, filter);
}

} // namespace VelkorGUI
