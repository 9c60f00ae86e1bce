#pragma once

#include "ConsumptionSeries.h"
#include "FormatSettings.h"

#include <QWidget>

class ConsumptionChartView;
class QButtonGroup;
class QDateEdit;
class QLabel;
class QStackedWidget;
class QToolButton;

// The "Consumption" window: the gas used per day, ISO week, month or year
// from the history file, for a range of days that the user moves back and
// forth or picks, with the range's totals beside those of a year before.
// The arithmetic is ConsumptionSeries'; this only shows it.
class ConsumptionWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ConsumptionWindow(const vellmora::FormatSettings &formatSettings,
                               QWidget *parent = nullptr);

    // Reads the history file at path and shows it. A file that cannot be
    // read leaves a message in place of the chart.
    void showHistory(const QString &path);
    // Reads the same file again, as after a run appended lines. A range that
    // reached the last reading grows with the history; any other stays.
    void reload();

    vellmora::ConsumptionView view() const { return m_view; }
    void setView(vellmora::ConsumptionView view);
    vellmora::DateRange range() const { return m_range; }
    void setRange(const vellmora::DateRange &range);
    void shiftRange(int steps);

    const ConsumptionChartView *chartView() const { return m_chart; }
    // The message shown in place of the chart; empty while the chart shows.
    QString message() const;
    QString summary() const;

private:
    void load();
    void showRange();
    void showMessage(const QString &text);

    vellmora::FormatSettings m_formatSettings;
    QString m_path;
    vellmora::ConsumptionSeries m_series;
    vellmora::ConsumptionView m_view = vellmora::ConsumptionView::Day;
    vellmora::DateRange m_range;

    QButtonGroup *m_views;
    QToolButton *m_previous;
    QToolButton *m_next;
    QDateEdit *m_from;
    QDateEdit *m_to;
    QStackedWidget *m_pages;
    ConsumptionChartView *m_chart;
    QLabel *m_message;
    QLabel *m_summary;
};
