#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace vellmora {

// The value history: the ordered lines that a run loads from the history file,
// extends and writes back. Its size is bounded like the log pane that shows
// it, so a history that one run could collect is one that every later run can
// load again.
class ValueHistory
{
public:
    // The most characters (UTF-16 code units) the history holds, each line
    // counted with one more for its line end.
    static constexpr qsizetype Capacity = 65'536;

    void clear();

    // Adds line as the new last line; raises EOutOfResources and leaves the
    // history as it was when the line does not fit.
    void append(const QString &line);

    const QStringList &lines() const noexcept { return m_lines; }
    bool isEmpty() const noexcept { return m_lines.isEmpty(); }

    // Every line followed by CR LF; empty text for an empty history.
    QString text() const;

    // True when word stands somewhere in the history as a whole word, in any
    // letter case: neither directly before nor directly after it stands a
    // letter, a digit or "_".
    bool containsWord(QStringView word) const;

private:
    QStringList m_lines;
    qsizetype m_size = 0; // characters, one per line end included
};

} // namespace vellmora
