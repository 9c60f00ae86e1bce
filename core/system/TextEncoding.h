#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// How bytes from files become text, and back: where Windows and the other
// systems differ in code pages.
namespace vellmora::platform {

// The system's ANSI code page; where there is none, Windows-1252, which maps
// every byte to a character so that nothing is lost.
QString decodeAnsi(QByteArrayView bytes);

// One line of a text file as the line reader hands it out: the ANSI code page
// on Windows; elsewhere UTF-8 when the bytes are valid UTF-8, else Windows-1252.
QString decodeTextLine(QByteArrayView bytes);

// UTF-8 when the bytes are valid UTF-8, else the ANSI code page, on every
// system: what the history file is read with, so that a file written as UTF-8
// reads back unchanged.
QString decodeUtf8OrAnsi(QByteArrayView bytes);

// 8-bit text of the settings file: the ANSI code page on Windows, UTF-8
// elsewhere so that any path a user can type survives.
QString decodeSettingsText(QByteArrayView bytes);
QByteArray encodeSettingsText(QStringView text);

} // namespace vellmora::platform
