#pragma once

#include "ConsumptionSeries.h"
#include "ConsumptionUnit.h"
#include "FormatSettings.h"
#include "Tariff.h"

#include <QWidget>

class ConsumptionChartView;
class QButtonGroup;
class QDateEdit;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The "Consumption" window: the gas used per day, ISO week, month, year or
// billing year from the history file, in m³, kWh or money, for a range of
// days that the user moves back and forth or picks, with the range's totals
// beside those of a year before, and for the billing year in progress what
// it is expected to come to, and how many lines of the history are not
// counted. The arithmetic is ConsumptionSeries' and BillingYearForecast's;
// this only shows it.
class ConsumptionWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ConsumptionWindow(const vellmora::FormatSettings &formatSettings,
                               QWidget *parent = nullptr);

    // What costs are shown with; the locale's currency symbol to begin with.
    void setCurrencySymbol(const QString &symbol);

    // The settings file that keeps the tariffs; read with the history, and
    // written by the Tariffs dialog.
    void setSettingsFile(const QString &path);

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
    vellmora::ConsumptionUnit unit() const { return m_unit; }
    // m³ only until there are tariffs.
    void setUnit(vellmora::ConsumptionUnit unit);

    const ConsumptionChartView *chartView() const { return m_chart; }
    // The message shown in place of the chart; empty while the chart shows.
    QString message() const;
    QString summary() const;
    // The billing year forecast's lines; empty outside the billing year view.
    QString forecast() const;
    // Why the settings file's tariffs or reading rules cannot be used; empty
    // when they can.
    QString energyMessage() const;
    // "2 lines taken as no reading" below the chart; empty when every line
    // counts.
    QString notCounted() const;
    // Opens the list of the lines not counted.
    void showNotCounted();
    const vellmora::EnergySettings &energy() const { return m_energy; }

    // Opens the Tariffs dialog; what it saves is shown at once.
    void editTariffs();

private:
    void load();
    void readSettings();
    void showNotCountedCount();
    void showRange();
    void showMessage(const QString &text);
    void enableUnits();
    // The range a view starts with, ending in anchor's period. Needs a history.
    vellmora::DateRange defaultRange(vellmora::ConsumptionView view, QDate anchor) const;

    vellmora::FormatSettings m_formatSettings;
    QString m_path;
    QString m_settingsFile;
    vellmora::EnergySettings m_energy;
    vellmora::ReadingRules m_rules;
    vellmora::ConsumptionSeries m_series;
    vellmora::ConsumptionView m_view = vellmora::ConsumptionView::Day;
    vellmora::DateRange m_range;
    vellmora::ConsumptionUnit m_unit = vellmora::ConsumptionUnit::CubicMetres;
    QString m_currencySymbol;

    QButtonGroup *m_views;
    QButtonGroup *m_units;
    QToolButton *m_previous;
    QToolButton *m_next;
    QDateEdit *m_from;
    QDateEdit *m_to;
    QStackedWidget *m_pages;
    ConsumptionChartView *m_chart;
    QLabel *m_message;
    QLabel *m_summary;
    QLabel *m_forecast;
    QPushButton *m_tariffs;
    QLabel *m_energyMessage;
    QLabel *m_notCounted;
};
