#pragma once

#include "FormatSettings.h"
#include "Tariff.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QSpinBox;
class QTableWidget;

// The billing year's start and the tariffs, as the gas bill gives them, for
// the user to add, remove and edit. OK checks every cell, names the first
// that cannot be read and stays open; what can be read is saved to the
// settings file at once, and a refused write is shown and keeps the dialog
// open too.
class TariffsDialog : public QDialog
{
    Q_OBJECT

public:
    // problem: why the file's tariffs could not be read; the dialog then
    // starts from settings, which saving puts in their place.
    TariffsDialog(const QString &settingsFile, const vellmora::EnergySettings &settings,
                  const vellmora::FormatSettings &formatSettings, const QString &problem = {},
                  QWidget *parent = nullptr);

    // What OK saved.
    const vellmora::EnergySettings &settings() const { return m_settings; }

    void accept() override;

private:
    void addTariff();
    void removeTariff();
    void fitDays();

    QString m_settingsFile;
    vellmora::FormatSettings m_formatSettings;
    vellmora::EnergySettings m_settings;
    QComboBox *m_month;
    QSpinBox *m_day;
    QTableWidget *m_table;
};
