/*
 * Turns a run's events into lines on two C streams and keeps at most one progress line on the
 * terminal. Instance messages go through print(), which first blanks that line; m_progressWidth is
 * its length, or zero when none is showing. The static printLine() skips the blanking, so text
 * sent through it to the same terminal would land behind a standing progress line.
 */
#include "ConsoleReport.h"

#include <QByteArray>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr auto kPrefix = "Vellmora: "_L1;

void writeText(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

ConsoleReport::ConsoleReport(std::FILE *output, std::FILE *errors, bool quiet, bool progress)
    : m_output(output), m_errors(errors), m_quiet(quiet), m_progress(progress && !quiet)
{}

ConsoleReport::~ConsoleReport()
{
    // A run that ends without a further message would otherwise leave its progress line standing.
    clearProgress();
}

void ConsoleReport::printLine(std::FILE *stream, const QString &text)
{
    writeText(stream, text + u'\n');
}

void ConsoleReport::lineAppended(const QString &line)
{
    if (m_daysBegun && !m_quiet)
        print(m_output, line);
}

void ConsoleReport::dayStarted(qint32 number, qint32 dayCount, const QString &date)
{
    // Set before the progress check, since lineAppended() depends on it even when no progress is
    // shown.
    m_daysBegun = true;
    if (!m_progress)
        return;
    // Blanks cover what is left of a longer line before.
    const QString text =
        u"day %1 of %2: %3"_s.arg(number).arg(dayCount).arg(date).leftJustified(m_progressWidth);
    writeText(m_errors, u'\r' + text);
    // Padding counts too, so the width never shrinks until clearProgress() resets it.
    m_progressWidth = text.size();
}

void ConsoleReport::dayNotCollected(const QString &date, const QString &reason)
{
    if (!m_quiet)
        print(m_errors, kPrefix + date + u" not collected: "_s + reason);
}

void ConsoleReport::runFailed(const QString &message)
{
    print(m_errors, kPrefix + message);
}

void ConsoleReport::print(std::FILE *stream, const QString &text)
{
    clearProgress();
    printLine(stream, text);
}

void ConsoleReport::clearProgress()
{
    if (m_progressWidth == 0)
        return;
    writeText(m_errors, u'\r' + QString(m_progressWidth, u' ') + u'\r');
    m_progressWidth = 0;
}

} // namespace vellmora
