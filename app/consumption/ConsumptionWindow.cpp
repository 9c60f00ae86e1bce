/*
 * Shows a gas history as bars for a chosen view, unit and range of days. load() reads the
 * settings, builds the series from the history file, sets the unit buttons and the count of lines
 * not counted, then settles the range. The buttons, date fields and dialogs change one piece of
 * shared state (view, unit, range or tariffs) and end in showRange(), which redraws the fields,
 * chart, forecast and summary from that state. Without two readings to compare, showMessage() puts
 * a text in place of the chart. enableUnits() has to follow a change of the series' tariffs and
 * come before the redraw, since it may change the unit.
 */
#include "ConsumptionWindow.h"

#include "BillingYearForecast.h"
#include "ConsumptionChartView.h"
#include "ConsumptionText.h"
#include "EnergySettingsFile.h"
#include "Exceptions.h"
#include "IniFile.h"
#include "MeterReadings.h"
#include "NotCountedDialog.h"
#include "ReadingRulesFile.h"
#include "TariffsDialog.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using vellmora::ConsumptionUnit;
using vellmora::ConsumptionView;
using vellmora::DateRange;

// The signals of the buttons and date fields are connected last, so filling in the widgets calls
// no handler. The widgets made without a parent get one when the layouts and the stacked pages
// take them in.
ConsumptionWindow::ConsumptionWindow(const vellmora::FormatSettings &formatSettings,
                                     QWidget *parent)
    : QWidget(parent, Qt::Window), m_formatSettings(formatSettings),
      m_views(new QButtonGroup(this)), m_units(new QButtonGroup(this)), m_previous(new QToolButton),
      m_next(new QToolButton), m_from(new QDateEdit), m_to(new QDateEdit),
      m_pages(new QStackedWidget), m_chart(new ConsumptionChartView(formatSettings)),
      m_message(new QLabel), m_summary(new QLabel), m_forecast(new QLabel),
      m_tariffs(new QPushButton), m_energyMessage(new QLabel), m_notCounted(new QLabel)
{
    setObjectName(u"ConsumptionWindow"_s);
    setWindowTitle(u"Consumption"_s);
    resize(960, 560);

    auto *controls = new QHBoxLayout;
    // The id is the enum's own value: the idClicked handlers cast it back, and setView(),
    // setUnit() and enableUnits() find the button by it.
    const auto addChoice = [controls](QButtonGroup *group, int id, const QString &text,
                                      bool checked) {
        auto *button = new QToolButton;
        button->setText(text);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setChecked(checked);
        group->addButton(button, id);
        controls->addWidget(button);
        return button;
    };
    const std::pair<ConsumptionView, QString> views[] = {
        {ConsumptionView::Day, u"&Day"_s},
        {ConsumptionView::Week, u"&Week"_s},
        {ConsumptionView::Month, u"&Month"_s},
        {ConsumptionView::Year, u"&Year"_s},
        {ConsumptionView::BillingYear, u"&Billing year"_s}};
    for (const auto &[view, name] : views)
        addChoice(m_views, static_cast<int>(view), name, view == m_view);
    controls->addSpacing(12);
    // The cost's text is the currency symbol, set below; a symbol has no
    // letter for a mnemonic, so the units go by Ctrl and a digit.
    const std::tuple<ConsumptionUnit, QString, QString, QString> units[] = {
        {ConsumptionUnit::CubicMetres, u"m\u00B3"_s, u"unitCubicMetres"_s, u"Cubic metres"_s},
        {ConsumptionUnit::KilowattHours, u"kWh"_s, u"unitKilowattHours"_s, u"Energy in kWh"_s},
        {ConsumptionUnit::Cost, QString(), u"unitCost"_s, u"Cost"_s}};
    // Numbers the shortcuts in the order of the list: Ctrl+1 for m³, Ctrl+2 for kWh, Ctrl+3 for
    // the cost.
    int digit = 1;
    for (const auto &[unit, name, objectName, toolTip] : units) {
        QToolButton *button = addChoice(m_units, static_cast<int>(unit), name, unit == m_unit);
        button->setObjectName(objectName);
        // Apart from the button: a button's new text would take its shortcut.
        const QKeySequence keys(u"Ctrl+%1"_s.arg(digit++));
        // click() does nothing on a disabled button, so Ctrl+2 and Ctrl+3 have no effect while
        // enableUnits() keeps their buttons off.
        connect(new QShortcut(keys, this), &QShortcut::activated, button, &QToolButton::click);
        button->setToolTip(toolTip + u" ("_s + keys.toString(QKeySequence::NativeText) + u')');
    }
    QString currency = QLocale().currencySymbol();
    if (currency.isEmpty())
        currency = u"\u00A4"_s; // the sign for any currency, where the locale names none
    // Has to come after the loop above, as it sets the text of the cost button. With no history
    // yet, the redraw it asks for ends at showRange()'s first check.
    setCurrencySymbol(currency);
    controls->addStretch();

    m_previous->setArrowType(Qt::LeftArrow);
    m_previous->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    m_previous->setToolTip(u"Previous period (Alt+Left)"_s);
    m_next->setArrowType(Qt::RightArrow);
    m_next->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
    m_next->setToolTip(u"Next period (Alt+Right)"_s);
    for (QDateEdit *edit : {m_from, m_to}) {
        edit->setDisplayFormat(u"yyyy-MM-dd"_s);
        edit->setCalendarPopup(true);
        // Sized as a spin box, the field is too narrow for its date beside
        // the drop-down button in Windows' style: sized as the combo box
        // that it looks like instead.
        QStyleOptionComboBox option;
        option.initFrom(edit);
        option.editable = true;
        // The room for the widest date is measured with zeros and a space to spare; the style then
        // adds the frame and the drop-down button.
        const QSize date(edit->fontMetrics().horizontalAdvance(u"0000-00-00 "_s),
                         edit->fontMetrics().height());
        edit->setMinimumWidth(
            edit->style()->sizeFromContents(QStyle::CT_ComboBox, &option, date, edit).width());
    }
    m_from->setObjectName(u"from"_s);
    m_to->setObjectName(u"to"_s);
    controls->addWidget(m_previous);
    controls->addWidget(m_from);
    controls->addWidget(new QLabel(u"\u2013"_s));
    controls->addWidget(m_to);
    controls->addWidget(m_next);
    m_tariffs->setObjectName(u"tariffsButton"_s);
    m_tariffs->setText(u"&Tariffs\u2026"_s);
    m_tariffs->setToolTip(u"The billing year and the prices from the gas bill"_s);
    // Off until setSettingsFile() names a file that the dialog can write to.
    m_tariffs->setEnabled(false);
    controls->addWidget(m_tariffs);

    m_message->setObjectName(u"message"_s);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The first page added is the current one, so the window opens with the empty chart and not
    // with an empty message.
    m_pages->addWidget(m_chart);
    m_pages->addWidget(m_message);

    m_summary->setObjectName(u"summary"_s);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_forecast->setObjectName(u"forecast"_s);
    m_forecast->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_forecast->hide();
    m_energyMessage->setObjectName(u"energyMessage"_s);
    m_energyMessage->setWordWrap(true);
    m_energyMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_energyMessage->setStyleSheet(u"color: #b00020"_s);
    m_energyMessage->hide();

    m_notCounted->setObjectName(u"notCounted"_s);
    // Rich text makes the count a link; showNotCountedCount() therefore escapes the text it puts
    // inside.
    m_notCounted->setTextFormat(Qt::RichText);
    m_notCounted->setToolTip(u"The lines of the history that count as days without a reading"_s);
    m_notCounted->hide();
    connect(m_notCounted, &QLabel::linkActivated, this, &ConsumptionWindow::showNotCounted);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(m_pages, 1);
    layout->addWidget(m_notCounted);
    layout->addWidget(m_summary);
    layout->addWidget(m_forecast);
    layout->addWidget(m_energyMessage);

    // idClicked comes from a click and not from setChecked(), so setView() and setUnit() can check
    // their buttons without being called again.
    connect(m_views, &QButtonGroup::idClicked, this,
            [this](int id) { setView(static_cast<ConsumptionView>(id)); });
    connect(m_units, &QButtonGroup::idClicked, this,
            [this](int id) { setUnit(static_cast<ConsumptionUnit>(id)); });
    connect(m_tariffs, &QPushButton::clicked, this, &ConsumptionWindow::editTariffs);
    connect(m_previous, &QToolButton::clicked, this, [this] { shiftRange(-1); });
    connect(m_next, &QToolButton::clicked, this, [this] { shiftRange(1); });
    // A first day picked after the last one pulls the last day along: with 1 to 10 March shown,
    // picking 20 March gives 20 to 20 March. The other field does the same the other way round.
    connect(m_from, &QDateEdit::dateChanged, this, [this](QDate from) {
        setRange({from, std::max(from, m_range.last)});
    });
    connect(m_to, &QDateEdit::dateChanged, this, [this](QDate to) {
        setRange({std::min(to, m_range.first), to});
    });
}

void ConsumptionWindow::setCurrencySymbol(const QString &symbol)
{
    m_currencySymbol = symbol;
    m_units->button(static_cast<int>(ConsumptionUnit::Cost))->setText(symbol);
    showRange();
}

// The button checked is that of m_unit, not of the argument: a call for kWh without tariffs leaves
// m³ both chosen and pressed.
void ConsumptionWindow::setUnit(ConsumptionUnit unit)
{
    m_unit = m_series.hasTariffs() ? unit : ConsumptionUnit::CubicMetres;
    m_units->button(static_cast<int>(m_unit))->setChecked(true);
    showRange();
}

// Brings the buttons and m_unit in line with the series, but draws nothing: the caller does that
// next. Once the unit has fallen back to m³, it stays there when tariffs return, until another is
// chosen.
void ConsumptionWindow::enableUnits()
{
    for (const ConsumptionUnit unit : {ConsumptionUnit::KilowattHours, ConsumptionUnit::Cost})
        m_units->button(static_cast<int>(unit))->setEnabled(m_series.hasTariffs());
    if (!m_series.hasTariffs())
        m_unit = ConsumptionUnit::CubicMetres;
    m_units->button(static_cast<int>(m_unit))->setChecked(true);
}

void ConsumptionWindow::setSettingsFile(const QString &path)
{
    m_settingsFile = path;
    m_tariffs->setEnabled(!path.isEmpty());
    // The reading rules decide which lines count: the history is read anew.
    if (!m_path.isEmpty()) {
        load();
        return;
    }
    readSettings();
    // No history has been named yet, so there is nothing to read again; the series just takes the
    // new tariffs.
    m_series.setEnergy(m_energy);
    enableUnits();
    showRange();
}

// Both settings go back to their defaults first, so that a failed read leaves no values of an
// earlier file behind. They are read in separate try blocks: unusable tariffs don't cost the
// reading rules, nor the reverse, and both problems can show, one per line.
void ConsumptionWindow::readSettings()
{
    m_energy = {};
    m_rules = {};
    QStringList problems;
    if (!m_settingsFile.isEmpty()) {
        const vellmora::IniFile ini(m_settingsFile);
        try {
            m_energy = vellmora::readEnergySettings(ini);
        } catch (const vellmora::Exception &failure) {
            // Shown rather than read as 0: a cost without its tariff is no cost.
            problems << u"The tariffs cannot be used: "_s + failure.message();
        }
        try {
            m_rules = vellmora::readReadingRules(ini);
        } catch (const vellmora::Exception &failure) {
            problems << u"The reading rules cannot be used, the default ones count: "_s +
                            failure.message();
        }
    }
    m_energyMessage->setText(problems.join(u'\n'));
    m_energyMessage->setVisible(!problems.isEmpty());
}

void ConsumptionWindow::editTariffs()
{
    // open() returns at once, so the result is taken in the accepted handler. The dialog is still
    // there at that point; it is deleted after it has closed.
    auto *dialog = new TariffsDialog(m_settingsFile, m_energy, m_formatSettings,
                                     m_energyMessage->text(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // The settings come from the dialog and the history isn't read again: the series is only
        // given the new tariffs.
        m_energy = dialog->settings();
        m_energyMessage->clear();
        m_energyMessage->hide();
        m_series.setEnergy(m_energy);
        enableUnits();
        // A new billing year start moves the billing years.
        if (m_view == ConsumptionView::BillingYear)
            setView(m_view);
        else
            showRange();
    });
    dialog->open();
}

// Clearing the range makes load() choose a fresh one for this file, where reload() keeps what the
// user was looking at.
void ConsumptionWindow::showHistory(const QString &path)
{
    m_path = path;
    m_range = {};
    load();
}

void ConsumptionWindow::reload()
{
    load();
}

void ConsumptionWindow::load()
{
    readSettings();
    // Taken before the series is replaced below: whether the range reached the old last line can't
    // be told afterwards.
    const std::optional<DateRange> before = m_series.extent();
    try {
        m_series =
            vellmora::ConsumptionSeries(vellmora::ReadWholeHistory(m_path), m_energy, m_rules);
    } catch (const vellmora::Exception &failure) {
        // An empty series keeps later clicks from drawing the old file's bars over the message.
        // m_range is left alone, so a later reload that succeeds can return to it.
        m_series = {};
        enableUnits();
        showNotCountedCount();
        showMessage(u"The history file %1 cannot be read:\n%2"_s.arg(
            QDir::toNativeSeparators(m_path), failure.message()));
        return;
    }
    enableUnits();
    showNotCountedCount();
    // defaultRange() and the lines below use coverage() and extent() without checking them, so
    // this return has to stay ahead of them.
    if (!m_series.coverage()) {
        showMessage(u"The history file %1 holds fewer than two readings, so there is no "
                    "consumption to show yet."_s.arg(QDir::toNativeSeparators(m_path)));
        return;
    }
    // Up to the last line, so that a newest reading in doubt shows too.
    const DateRange lines = *m_series.extent();
    // With 1 to 31 March shown and the last line on 31 March, a new line on 1 April moves the
    // range on to a default one for 1 April. Had 1 to 10 March been shown, it would stay, as it
    // would if the new last line still fell within the range.
    const bool followsLastLine = before && m_range.isValid() && m_range.contains(before->last);
    if (!m_range.isValid() || (followsLastLine && !m_range.contains(lines.last)))
        m_range = defaultRange(m_view, lines.last);
    // Brings the chart back after an earlier message.
    m_pages->setCurrentWidget(m_chart);
    showRange();
}

// Dereferences coverage(), so callers check that first. For billing years the first year is the
// one in which the first reading's billing year ends: if that runs from 1 October 2022 to 30
// September 2023, a first reading on 5 November 2022 gives 2023, not 2022.
DateRange ConsumptionWindow::defaultRange(ConsumptionView view, QDate anchor) const
{
    const QDate first = m_series.coverage()->first;
    // From the billing year of the first reading: the one that holds 1 January
    // of the first reading's year may end before it and would stand empty.
    const int firstYear =
        view == ConsumptionView::BillingYear
            ? vellmora::PeriodOf(view, first, m_energy.billingYearStart).last.year()
            : first.year();
    return vellmora::DefaultRange(view, anchor, firstYear, m_energy.billingYearStart);
}

void ConsumptionWindow::setView(ConsumptionView view)
{
    m_view = view;
    // Needed for calls from code; after a click the button is checked already.
    m_views->button(static_cast<int>(view))->setChecked(true);
    // The new range is anchored on the old one's end, but not beyond the last line. From a year
    // shown up to 31 December with a last line on 10 March, a change to days goes to 10 March and
    // not to an empty December.
    if (m_series.coverage())
        m_range = defaultRange(view, std::min(m_range.last, m_series.extent()->last));
    showRange();
}

// A range that isn't valid is dropped and the old one stays, so callers can pass on what they
// worked out without checking it.
void ConsumptionWindow::setRange(const DateRange &range)
{
    if (!range.isValid())
        return;
    m_range = range;
    showRange();
}

void ConsumptionWindow::shiftRange(int steps)
{
    setRange(vellmora::ShiftRange(m_range, steps, m_energy.billingYearStart));
}

void ConsumptionWindow::showRange()
{
    // Many callers ask for a redraw without knowing whether there is a history; then whatever is
    // on show stays.
    if (!m_series.coverage() || !m_range.isValid())
        return;
    {
        // Without the blockers, each setDate() with a new date would run its dateChanged handler,
        // which calls setRange() and so this method again in the middle of the redraw. They end
        // with the block, so the user's own changes are heard again.
        const QSignalBlocker blockFrom(m_from);
        const QSignalBlocker blockTo(m_to);
        m_from->setDate(m_range.first);
        m_to->setDate(m_range.last);
    }
    // Indexed by the view's enum value below, so the order here must be the enum's, and a new view
    // needs a title.
    static const QString titles[] = {u"Days"_s, u"ISO weeks"_s, u"Months"_s, u"Years"_s,
                                     u"Billing years"_s};
    std::vector<vellmora::ConsumptionBar> bars = m_series.bars(m_view, m_range);
    std::vector<double> forecast;
    // Cleared on each redraw, so that leaving the billing year view also hides the label.
    m_forecast->clear();
    if (m_view == ConsumptionView::BillingYear) {
        // One entry for each bar, 0 except where the bar's period holds the last reading: of three
        // bars with that reading in the third, only the third gets the remainder. A remainder
        // unknown in the unit adds nothing to the bar. If the year in progress is outside the
        // range, all entries stay 0, yet the text still shows.
        if (const auto expected = vellmora::ForecastBillingYear(m_series)) {
            // The year in progress: what is still to come, drawn on its bar.
            forecast.assign(bars.size(), 0.0);
            for (std::size_t i = 0; i < bars.size(); ++i) {
                if (bars[i].period.contains(expected->lastReading))
                    forecast[i] = expected->remainder.in(m_unit).value_or(0);
            }
            m_forecast->setText(
                vellmora::ForecastText(*expected, m_formatSettings, m_currencySymbol));
        }
    }
    m_forecast->setVisible(!m_forecast->text().isEmpty());
    // The unit goes first, as it says what the bars set next are counted in.
    m_chart->setUnit(m_unit, m_currencySymbol, m_series.hasTariffs());
    // Both vectors are moved away here, so whatever needs the bars has to come before this call.
    m_chart->setBars(std::move(bars), titles[static_cast<int>(m_view)], std::move(forecast));
    m_summary->setText(vellmora::ConsumptionSummaryText(
        m_range, m_series.summary(m_range), m_formatSettings, m_unit, m_currencySymbol));
}

// Also empties the chart, the summary and the forecast, so that no figures of an earlier history
// stand beside the message. The count of lines not counted and the settings' problems stay, as
// they have labels of their own.
void ConsumptionWindow::showMessage(const QString &text)
{
    m_message->setText(text);
    m_pages->setCurrentWidget(m_message);
    m_chart->setBars({}, QString());
    m_summary->clear();
    m_forecast->clear();
    m_forecast->hide();
}

QString ConsumptionWindow::message() const
{
    // The label keeps its last text when the chart returns, so the page on show decides and not
    // the text.
    return m_pages->currentWidget() == m_message ? m_message->text() : QString();
}

QString ConsumptionWindow::summary() const
{
    return m_summary->text();
}

QString ConsumptionWindow::forecast() const
{
    return m_forecast->text();
}

QString ConsumptionWindow::energyMessage() const
{
    return m_energyMessage->text();
}

void ConsumptionWindow::showNotCountedCount()
{
    const QString text = vellmora::NotCountedText(m_series.verdicts());
    // The link's target is only there to make the text clickable; showNotCounted() opens the same
    // list whatever it says.
    m_notCounted->setText(
        text.isEmpty() ? QString() : u"<a href=\"#lines\">%1</a>"_s.arg(text.toHtmlEscaped()));
    m_notCounted->setVisible(!text.isEmpty());
}

QString ConsumptionWindow::notCounted() const
{
    // Worked out anew, since the label's text has the link's markup around it.
    return vellmora::NotCountedText(m_series.verdicts());
}

void ConsumptionWindow::showNotCounted()
{
    auto *dialog = new NotCountedDialog(m_series.verdicts(), m_formatSettings, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &NotCountedDialog::dayChosen, this, [this](QDate day) {
        // Checked when a day is chosen and not when the dialog opens: a reload in between may have
        // left no history, and defaultRange() needs one.
        if (m_series.coverage())
            setRange(defaultRange(m_view, day));
    });
    dialog->open();
}
