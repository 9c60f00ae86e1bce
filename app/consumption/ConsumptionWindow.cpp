#include "ConsumptionWindow.h"

#include "ConsumptionChartView.h"
#include "ConsumptionText.h"
#include "Exceptions.h"
#include "MeterReadings.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using vellmora::ConsumptionView;
using vellmora::DateRange;

ConsumptionWindow::ConsumptionWindow(const vellmora::FormatSettings &formatSettings,
                                     QWidget *parent)
    : QWidget(parent, Qt::Window), m_formatSettings(formatSettings),
      m_views(new QButtonGroup(this)), m_previous(new QToolButton), m_next(new QToolButton),
      m_from(new QDateEdit), m_to(new QDateEdit), m_pages(new QStackedWidget),
      m_chart(new ConsumptionChartView(formatSettings)), m_message(new QLabel),
      m_summary(new QLabel)
{
    setObjectName(u"ConsumptionWindow"_s);
    setWindowTitle(u"Consumption"_s);
    resize(960, 560);

    auto *controls = new QHBoxLayout;
    const std::pair<ConsumptionView, QString> views[] = {{ConsumptionView::Day, u"&Day"_s},
                                                          {ConsumptionView::Week, u"&Week"_s},
                                                          {ConsumptionView::Month, u"&Month"_s},
                                                          {ConsumptionView::Year, u"&Year"_s}};
    for (const auto &[view, name] : views) {
        auto *button = new QToolButton;
        button->setText(name);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setChecked(view == m_view);
        m_views->addButton(button, static_cast<int>(view));
        controls->addWidget(button);
    }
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
    }
    m_from->setObjectName(u"from"_s);
    m_to->setObjectName(u"to"_s);
    controls->addWidget(m_previous);
    controls->addWidget(m_from);
    controls->addWidget(new QLabel(u"\u2013"_s));
    controls->addWidget(m_to);
    controls->addWidget(m_next);

    m_message->setObjectName(u"message"_s);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pages->addWidget(m_chart);
    m_pages->addWidget(m_message);

    m_summary->setObjectName(u"summary"_s);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(m_pages, 1);
    layout->addWidget(m_summary);

    connect(m_views, &QButtonGroup::idClicked, this,
            [this](int id) { setView(static_cast<ConsumptionView>(id)); });
    connect(m_previous, &QToolButton::clicked, this, [this] { shiftRange(-1); });
    connect(m_next, &QToolButton::clicked, this, [this] { shiftRange(1); });
    connect(m_from, &QDateEdit::dateChanged, this,
            [this](QDate from) { setRange({from, std::max(from, m_range.last)}); });
    connect(m_to, &QDateEdit::dateChanged, this,
            [this](QDate to) { setRange({std::min(to, m_range.first), to}); });
}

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
    const std::optional<DateRange> before = m_series.coverage();
    try {
        m_series = vellmora::ConsumptionSeries(vellmora::ReadMeterReadingsFile(m_path, m_formatSettings));
    } catch (const vellmora::Exception &failure) {
        m_series = {};
        showMessage(u"The history file %1 cannot be read:\n%2"_s.arg(QDir::toNativeSeparators(m_path),
                                                                     failure.message()));
        return;
    }
    const std::optional<DateRange> covered = m_series.coverage();
    if (!covered) {
        showMessage(u"The history file %1 holds fewer than two readings, so there is no "
                    "consumption to show yet."_s.arg(QDir::toNativeSeparators(m_path)));
        return;
    }
    const bool followsLastReading = before && m_range.isValid() && m_range.contains(before->last);
    if (!m_range.isValid() || (followsLastReading && !m_range.contains(covered->last)))
        m_range = vellmora::DefaultRange(m_view, covered->last, covered->first.year());
    m_pages->setCurrentWidget(m_chart);
    showRange();
}

void ConsumptionWindow::setView(ConsumptionView view)
{
    m_view = view;
    m_views->button(static_cast<int>(view))->setChecked(true);
    if (const std::optional<DateRange> covered = m_series.coverage())
        m_range = vellmora::DefaultRange(view, std::min(m_range.last, covered->last),
                                         covered->first.year());
    showRange();
}

void ConsumptionWindow::setRange(const DateRange &range)
{
    if (!range.isValid())
        return;
    m_range = range;
    showRange();
}

void ConsumptionWindow::shiftRange(int steps)
{
    setRange(vellmora::ShiftRange(m_range, steps));
}

void ConsumptionWindow::showRange()
{
    if (!m_series.coverage() || !m_range.isValid())
        return;
    {
        const QSignalBlocker blockFrom(m_from);
        const QSignalBlocker blockTo(m_to);
        m_from->setDate(m_range.first);
        m_to->setDate(m_range.last);
    }
    static const QString titles[] = {u"Days"_s, u"ISO weeks"_s, u"Months"_s, u"Years"_s};
    m_chart->setBars(m_series.bars(m_view, m_range), titles[static_cast<int>(m_view)]);
    m_summary->setText(vellmora::ConsumptionSummaryText(m_range, m_series.summary(m_range),
                                                        m_formatSettings));
}

void ConsumptionWindow::showMessage(const QString &text)
{
    m_message->setText(text);
    m_pages->setCurrentWidget(m_message);
    m_chart->setBars({}, QString());
    m_summary->clear();
}

QString ConsumptionWindow::message() const
{
    return m_pages->currentWidget() == m_message ? m_message->text() : QString();
}

QString ConsumptionWindow::summary() const
{
    return m_summary->text();
}
