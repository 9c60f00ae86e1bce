/*
 * Lets the user edit the billing year's start and the tariffs as plain cell texts, while
 * TariffTable turns tariffs into texts and back. The constructor fills the widgets from the given
 * settings, the row buttons change only the table, and accept() reads the cells, writes the
 * settings file and then updates m_settings. Until that write has succeeded, settings() still
 * gives what the dialog was opened with, also after Cancel.
 */
#include "TariffsDialog.h"

#include "EnergySettingsFile.h"
#include "ErrorDisplay.h"
#include "IniFile.h"
#include "TariffTable.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using vellmora::TariffTable;

TariffsDialog::TariffsDialog(const QString &settingsFile, const vellmora::EnergySettings &settings,
                             const vellmora::FormatSettings &formatSettings, const QString &problem,
                             QWidget *parent)
    : QDialog(parent), m_settingsFile(settingsFile), m_formatSettings(formatSettings),
      m_settings(settings), m_month(new QComboBox), m_day(new QSpinBox),
      m_table(new QTableWidget(0, TariffTable::columnCount()))
{
    setObjectName(u"TariffsDialog"_s);
    setWindowTitle(u"Tariffs"_s);
    resize(900, 360);

    m_month->setObjectName(u"billingMonth"_s);
    for (int month = 1; month <= 12; ++month)
        m_month->addItem(QLocale::c().monthName(month), month);
    // Months count from 1 and combo box entries from 0, so March (3) is entry 2; accept() and
    // fitDays() add the 1 back.
    m_month->setCurrentIndex(settings.billingYearStart.month - 1);
    m_day->setObjectName(u"billingDay"_s);
    m_day->setRange(1, 31);
    // Called by hand because the month's signal is connected only at the end of the constructor.
    // It has to come before setValue, which cuts the day to the range: a stored 29 with February
    // shows as 28.
    fitDays();
    m_day->setValue(settings.billingYearStart.day);
    auto *start = new QHBoxLayout;
    start->addWidget(m_day);
    start->addWidget(m_month);
    start->addStretch();
    auto *form = new QFormLayout;
    form->addRow(u"Billing year starts on"_s, start);

    m_table->setObjectName(u"tariffs"_s);
    QStringList titles;
    for (int column = 0; column < TariffTable::columnCount(); ++column)
        titles.append(TariffTable::columnTitle(column));
    m_table->setHorizontalHeaderLabels(titles);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setVisible(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    const QList<QStringList> rows = TariffTable(formatSettings).rows(settings.tariffs);
    m_table->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < rows[row].size(); ++column)
            m_table->setItem(row, column, new QTableWidgetItem(rows[row][column]));
    }

    auto *add = new QPushButton(u"&Add"_s);
    add->setObjectName(u"add"_s);
    auto *remove = new QPushButton(u"&Remove"_s);
    remove->setObjectName(u"remove"_s);
    auto *rowButtons = new QHBoxLayout;
    rowButtons->addWidget(add);
    rowButtons->addWidget(remove);
    rowButtons->addStretch();

    auto *hint = new QLabel(u"From the gas bill: each tariff holds from its date up to the day "
                            "before the next one's. The advance payment may be left empty."_s);
    hint->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    auto *layout = new QVBoxLayout(this);
    if (!problem.isEmpty()) {
        auto *warning = new QLabel(problem + u"\nSaving replaces the file's tariffs."_s);
        warning->setObjectName(u"problem"_s);
        warning->setWordWrap(true);
        warning->setStyleSheet(u"color: #b00020"_s);
        layout->addWidget(warning);
    }
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(m_table, 1);
    layout->addLayout(rowButtons);
    layout->addWidget(buttons);

    connect(m_month, &QComboBox::currentIndexChanged, this, &TariffsDialog::fitDays);
    connect(add, &QPushButton::clicked, this, &TariffsDialog::addTariff);
    connect(remove, &QPushButton::clicked, this, &TariffsDialog::removeTariff);
    connect(buttons, &QDialogButtonBox::accepted, this, &TariffsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TariffsDialog::reject);
}

// Takes the month's length from a year that is no leap year, so entry 1 gives 28. Lowering the
// maximum also lowers a larger day: 31 with March becomes 30 on a change to April, and stays 30 on
// the way back.
void TariffsDialog::fitDays()
{
    // 29 February is not offered: most years lack it.
    m_day->setMaximum(QDate(2001, m_month->currentIndex() + 1, 1).daysInMonth());
}

void TariffsDialog::addTariff()
{
    // A new tariff mostly changes a price or two of the last one.
    const int row = m_table->rowCount();
    // The new row comes without items, so the loop has to put one into each cell; editItem below
    // needs the one in the date column.
    m_table->insertRow(row);
    for (int column = 0; column < m_table->columnCount(); ++column) {
        // In an empty table, or below a cell that has no item, the new cell starts empty.
        const QTableWidgetItem *above = row > 0 ? m_table->item(row - 1, column) : nullptr;
        const QString text = column == TariffTable::kDateColumn
                                 ? QDate::currentDate().toString(Qt::ISODate)
                                 : (above ? above->text() : QString());
        m_table->setItem(row, column, new QTableWidgetItem(text));
    }
    m_table->setCurrentCell(row, TariffTable::kDateColumn);
    m_table->editItem(m_table->item(row, TariffTable::kDateColumn));
}

void TariffsDialog::removeTariff()
{
    // currentRow() is -1 while no cell is current, and then nothing is removed.
    if (const int row = m_table->currentRow(); row >= 0)
        m_table->removeRow(row);
}

// Overrides the step that closes the dialog, and calls QDialog::accept() only once the cells are
// read and the file is written. Each earlier way out leaves the dialog open with the user's texts
// untouched.
void TariffsDialog::accept()
{
    QList<QStringList> rows;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QStringList texts;
        for (int column = 0; column < m_table->columnCount(); ++column) {
            // A cell without an item counts as empty text. Leaving it out would shift the row's
            // later texts one column to the left.
            const QTableWidgetItem *item = m_table->item(row, column);
            texts.append(item ? item->text() : QString());
        }
        rows.append(texts);
    }
    const auto read = TariffTable(m_formatSettings).tariffs(rows);
    if (const auto *problem = std::get_if<TariffTable::Problem>(&read)) {
        // rows has one entry for each table row, in the same order, so the problem's row and
        // column serve directly as cell indexes.
        m_table->setCurrentCell(problem->row, problem->column);
        m_table->setFocus();
        vellmora::errorDisplay::showError(problem->message, this);
        return;
    }
    const vellmora::EnergySettings settings{{m_month->currentIndex() + 1, m_day->value()},
                                            std::get<std::vector<vellmora::Tariff>>(read)};
    // When the write throws, guard shows the failure and the lines after the write are skipped:
    // m_settings keeps its old value and the dialog stays open. Setting m_settings or closing
    // first would report settings as saved that the file does not hold.
    vellmora::errorDisplay::guard(this, [&] {
        vellmora::IniFile ini(m_settingsFile);
        vellmora::writeEnergySettings(ini, settings);
        m_settings = settings;
        QDialog::accept();
    });
}
