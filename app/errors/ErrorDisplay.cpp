#include "ErrorDisplay.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

namespace vellmora::errorDisplay {

QString applicationTitle(const QString &executablePath)
{
    const QString fileName = QFileInfo(executablePath).fileName();
    const QString name = fileName.left(fileName.indexOf(u'.'));
    return name.left(1) + name.mid(1).toLower();
}

QString boxText(const QString &message)
{
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

QString messageOf(const std::exception &failure)
{
    return vellmora::messageOf(failure);
}

void showError(const QString &message, QWidget *owner)
{
    // Qt takes the executable's path once, at start; so does the title.
    static const QString title = applicationTitle(QCoreApplication::applicationFilePath());

    // A pressed button or a drag would otherwise keep the mouse away from the box.
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();

    QMessageBox box(QMessageBox::Critical, title, boxText(message), QMessageBox::Ok, owner);
    box.exec();
}

} // namespace vellmora::errorDisplay
