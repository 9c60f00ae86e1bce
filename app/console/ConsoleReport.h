#pragma once

#include "CollectionRun.h"

#include <QString>
#include <cstdio>

namespace vellmora {

// What `Vellmora --collect` prints of a run: each value line on standard
// output as it is appended; on standard error "Vellmora: " and a line for each
// day not collected and for the failure that ends the run; and, when asked,
// one progress line on standard error that rewrites itself ("day 12 of 30:
// 2026-12-04") and is gone again before anything else is printed. Quiet
// leaves out everything but the failure.
class ConsoleReport final : public RunObserver
{
public:
    ConsoleReport(std::FILE *output, std::FILE *errors, bool quiet, bool progress);
    ~ConsoleReport() override;

    ConsoleReport(const ConsoleReport &) = delete;
    ConsoleReport &operator=(const ConsoleReport &) = delete;

    void lineAppended(const QString &line) override;
    void dayStarted(qint32 number, qint32 dayCount, const QString &date) override;
    void dayNotCollected(const QString &date, const QString &reason) override;

    // The run failed with this message (as the error box shows it).
    void runFailed(const QString &message);

    // text and a line end to stream, at once.
    static void printLine(std::FILE *stream, const QString &text);

private:
    void print(std::FILE *stream, const QString &text);
    void clearProgress();

    std::FILE *m_output;
    std::FILE *m_errors;
    bool m_quiet;
    bool m_progress;
    bool m_daysBegun = false;      // the lines before the first day are the history file's
    qsizetype m_progressWidth = 0; // characters of the progress line on the terminal
};

} // namespace vellmora
