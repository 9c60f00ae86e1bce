#pragma once

#include "Exceptions.h"

#include <QString>
#include <exception>

class QWidget;

// How a failure that ends an event handler reaches the user: a modal error
// box with the failure's message, captioned with the application's title.
namespace vellmora::errorDisplay {

// The title derived from the executable's path: the file name cut before its
// first ".", every character after the first in lower case ("METER.TOOL.EXE"
// gives "Meter").
QString applicationTitle(const QString &executablePath);

// The message as the box shows it: a "." is appended when the last character
// comes after "." in the character table (a letter, a digit, ":", "/", ...).
QString boxText(const QString &message);

// Shows the message in a modal critical box with an OK button, owned by
// owner (or by no window), and returns when the user has pressed OK.
void showError(const QString &message, QWidget *owner);

// What the user reads of a failure: the program's own failures carry their
// message; anything else (running out of memory, say) tells what it is.
QString messageOf(const std::exception &failure);

// Runs handler and shows the failure that leaves it, if any.
template <typename Handler> void guard(QWidget *owner, Handler &&handler)
{
    QString message;
    try {
        handler();
        return;
    } catch (const std::exception &failure) {
        message = messageOf(failure);
    }
    // Outside the handler, so the box's event loop runs with no failure pending.
    showError(message, owner);
}

} // namespace vellmora::errorDisplay
