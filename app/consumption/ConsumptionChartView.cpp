#include "ConsumptionChartView.h"

#include "AtomicReplace.h"
#include "ConsumptionText.h"
#include "ErrorDisplay.h"
#include "Files.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarLegendMarker>
#include <QBarSet>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLegendMarker>
#include <QScatterSeries>
#include <QStackedBarSeries>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QColor kMeasured(0x2e, 0x7d, 0xb8);
const QColor kReset(0xc0, 0x39, 0x2b);
const QColor kUnknown(0xb0, 0xb0, 0xb0);
// Lines across the chart, before they are moved to round numbers.
constexpr int kTicks = 6;

// The lines that are not counted, each kind with a marker of its own.
struct NotCountedMarker
{
    vellmora::ReadingKind kind;
    const char16_t *name;
    QScatterSeries::MarkerShape shape;
    QColor color;
};
const std::array<NotCountedMarker, 3> kNotCounted{{
    {vellmora::ReadingKind::NoReading, u"No reading", QScatterSeries::MarkerShapeCircle,
     QColor(0x7f, 0x8c, 0x8d)},
    {vellmora::ReadingKind::Misread, u"Misread", QScatterSeries::MarkerShapeTriangle,
     QColor(0xe6, 0x7e, 0x22)},
    {vellmora::ReadingKind::InDoubt, u"In doubt", QScatterSeries::MarkerShapeRotatedRectangle,
     QColor(0x8e, 0x44, 0xad)},
}};
// Markers on one bar stand one above the other, this part of the highest bar
// apart.
constexpr double kMarkerStep = 0.06;

// 1, 2 or 5 times a power of ten: at least x when ceiling, else the nearest.
double roundNumber(double x, bool ceiling)
{
    const double power = std::pow(10.0, std::floor(std::log10(x)));
    const double q = x / power;
    if (ceiling)
        return (q <= 1 ? 1 : q <= 2 ? 2 : q <= 5 ? 5 : 10) * power;
    return (q < 1.5 ? 1 : q < 3 ? 2 : q < 7 ? 5 : 10) * power;
}

struct RoundScale
{
    double top = 1;
    int ticks = kTicks;
};

// The value axis from 0 to top in round steps, as QValueAxis::applyNiceNumbers
// makes it: worked out here so that the axis changes its range once, which
// every series on it follows at some cost.
RoundScale roundScale(double top)
{
    const double step = roundNumber(roundNumber(top, true) / (kTicks - 1), false);
    const double steps = std::ceil(top / step);
    return {steps * step, static_cast<int>(steps) + 1};
}

} // namespace

ConsumptionChartView::ConsumptionChartView(const vellmora::FormatSettings &formatSettings,
                                           QWidget *parent)
    : QChartView(parent), m_formatSettings(formatSettings)
{
    setObjectName(u"consumptionChart"_s);
    setRenderHint(QPainter::Antialiasing);
    // The view gives back the empty chart it starts with instead of deleting it.
    const std::unique_ptr<QChart> empty(chart());
    setChart(newChart());

    setContextMenuPolicy(Qt::ActionsContextMenu);
    const auto addMenuEntry = [this](const QString &text, auto slot) {
        auto *action = new QAction(text, this);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
    };
    addMenuEntry(u"Save image\u2026"_s, &ConsumptionChartView::saveImage);
    addMenuEntry(u"Copy"_s, &ConsumptionChartView::copyImage);
    addMenuEntry(u"Save as CSV\u2026"_s, &ConsumptionChartView::saveCsv);
}

QChart *ConsumptionChartView::newChart()
{
    m_series = new QStackedBarSeries;
    m_measured = new QBarSet(u"Consumption"_s);
    m_spread = new QBarSet(u"Spread over a gap"_s);
    m_forecastSet = new QBarSet(u"Forecast"_s);
    m_unknown = new QBarSet(u"No tariff"_s);
    m_resets = new QScatterSeries;
    m_periods = new QBarCategoryAxis;
    m_amounts = new QValueAxis;

    m_measured->setColor(kMeasured);
    m_measured->setBorderColor(kMeasured);
    m_spread->setBrush(QBrush(kMeasured.lighter(150), Qt::BDiagPattern));
    m_spread->setBorderColor(kMeasured.lighter(130));
    m_forecastSet->setColor(kMeasured.lighter(175));
    m_forecastSet->setBorderColor(kMeasured.lighter(140));
    m_unknown->setBrush(QBrush(kUnknown, Qt::Dense6Pattern));
    m_unknown->setBorderColor(kUnknown);
    m_series->append(m_measured);
    m_series->append(m_spread);
    // The forecast and the days without a tariff join the bars when there
    // are such: a hidden legend entry would still take its room.
    m_forecastSet->setParent(this);
    m_unknown->setParent(this);
    m_series->setBarWidth(0.8);

    m_resets->setName(u"Meter reset"_s);
    m_resets->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    m_resets->setMarkerSize(9);
    m_resets->setColor(kReset);
    m_resets->setBorderColor(kReset);
    // Each joins the chart when there are such lines: a series more on the
    // axes makes every change of their range cost more.
    for (std::size_t k = 0; k < kNotCounted.size(); ++k) {
        m_notCounted[k] = new QScatterSeries(this);
        m_notCounted[k]->setName(QString::fromUtf16(kNotCounted[k].name));
        m_notCounted[k]->setMarkerShape(kNotCounted[k].shape);
        m_notCounted[k]->setMarkerSize(11);
        m_notCounted[k]->setColor(kNotCounted[k].color);
        m_notCounted[k]->setBorderColor(kNotCounted[k].color.darker(130));
    }

    // Upright names fit below any number of bars. They never turn: Qt Charts
    // cuts names that turn on a chart already shown.
    m_periods->setLabelsAngle(-90);
    m_amounts->setTitleText(u"m\u00B3"_s);
    m_amounts->setLabelFormat(u"%.0f"_s);

    auto *chart = new QChart;
    chart->addSeries(m_series);
    chart->addSeries(m_resets);
    chart->addAxis(m_periods, Qt::AlignBottom);
    chart->addAxis(m_amounts, Qt::AlignLeft);
    m_labelsBrush = m_amounts->labelsBrush(); // the theme's, once the chart has it
    for (QAbstractSeries *series :
         {static_cast<QAbstractSeries *>(m_series), static_cast<QAbstractSeries *>(m_resets)}) {
        series->attachAxis(m_periods);
        series->attachAxis(m_amounts);
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));

    m_hoveredBar = -1;
    connect(m_series, &QAbstractBarSeries::hovered, this,
            [this](bool entered, int index, QBarSet *) {
                m_hoveredBar = entered ? index : -1;
                if (!entered)
                    QToolTip::hideText();
            });
    // A marker may stand where no bar is, as over a day in doubt.
    for (QScatterSeries *markers : m_notCounted) {
        connect(markers, &QScatterSeries::hovered, this,
                [this](const QPointF &point, bool entered) {
                    m_hoveredBar = entered ? qRound(point.x()) : -1;
                    if (!entered)
                        QToolTip::hideText();
                });
    }
    return chart;
}

void ConsumptionChartView::setUnit(vellmora::ConsumptionUnit unit, const QString &currencySymbol,
                                   bool energyColumns)
{
    m_unit = unit;
    m_currencySymbol = currencySymbol;
    m_energyColumns = energyColumns;
}

void ConsumptionChartView::setBars(std::vector<vellmora::ConsumptionBar> bars,
                                   const QString &periods, std::vector<double> forecast)
{
    m_bars = std::move(bars);
    m_forecast = std::move(forecast);
    m_forecast.resize(m_bars.size());
    QStringList names;
    QList<qreal> measured;
    QList<qreal> spread;
    QList<qreal> expected;
    QList<QPointF> resets;
    std::vector<int> unknown;
    double highest = 0;
    names.reserve(static_cast<qsizetype>(m_bars.size()));
    for (std::size_t i = 0; i < m_bars.size(); ++i) {
        const vellmora::UnitAmount amount = m_bars[i].in(m_unit);
        const bool known = amount.known || !m_bars[i].hasData();
        const double top = known ? amount.total() + m_forecast[i] : 0;
        if (!known)
            unknown.push_back(static_cast<int>(i));
        if (m_bars[i].resets > 0 && known)
            resets.append(QPointF(static_cast<qreal>(names.size()), top));
        names.append(m_bars[i].name);
        measured.append(known ? amount.measured : 0);
        spread.append(known ? amount.spread : 0);
        expected.append(known ? m_forecast[i] : 0);
        highest = std::max(highest, top);
    }
    // A day without a tariff stands as a grey bar as high as the others, not
    // as a missing one that reads as nothing used.
    QList<qreal> unknownHeights(names.size(), 0);
    for (const int i : unknown)
        unknownHeights[i] = highest > 0 ? highest : 1;
    const bool anyKnown = highest > 0;
    if (!anyKnown && !unknown.empty())
        highest = 1;

    for (QBarSet *set : {m_measured, m_spread, m_forecastSet, m_unknown})
        set->remove(0, set->count());
    m_periods->setCategories(names);
    // New names keep the room of the old ones until the axis's title
    // changes: it is cleared first, so that it always does.
    m_periods->setTitleText(QString());
    m_periods->setTitleText(periods);
    m_measured->append(measured);
    m_spread->append(spread);
    m_forecastSet->append(expected);
    m_unknown->append(unknownHeights);
    m_resets->replace(resets);
    // Above the bar and its reset marker, one kind above the other.
    double markersTop = highest;
    const double markerStep = (highest > 0 ? highest : 1) * kMarkerStep;
    QList<int> markersOnBar(names.size(), 0);
    for (std::size_t i = 0; i < m_bars.size(); ++i)
        markersOnBar[static_cast<qsizetype>(i)] = m_bars[i].resets > 0 ? 1 : 0;
    for (std::size_t k = 0; k < kNotCounted.size(); ++k) {
        QList<QPointF> points;
        for (const int i : markedBars(kNotCounted[k].kind)) {
            const double y = (unknownHeights[i] > 0 ? unknownHeights[i]
                                                    : measured[i] + spread[i] + expected[i]) +
                             markerStep * (0.5 + markersOnBar[i]++);
            points.append(QPointF(i, y));
            markersTop = std::max(markersTop, y + markerStep);
        }
        showMarkers(m_notCounted[k], !points.isEmpty());
        if (!points.isEmpty() || m_notCounted[k]->count() > 0)
            m_notCounted[k]->replace(points);
    }
    m_amounts->setTitleText(unitTitle());

    // Only what is drawn is explained.
    for (QLegendMarker *marker : chart()->legend()->markers(m_resets))
        marker->setVisible(!resets.isEmpty());
    showSet(m_forecastSet, std::ranges::any_of(m_forecast, [](double value) { return value > 0; }));
    showSet(m_unknown, !unknown.empty());
    // Round numbers of their own for every set of bars, whatever came before,
    // with the decimals that tell them apart; none where nothing is known.
    const RoundScale scale = roundScale(std::max(highest > 0 ? highest * 1.05 : 1, markersTop));
    m_amounts->setTickCount(scale.ticks);
    m_amounts->setRange(0, scale.top);
    const double step = scale.top / (scale.ticks - 1);
    m_amounts->setLabelFormat(step >= 1 ? u"%.0f"_s : step >= 0.1 ? u"%.1f"_s : u"%.2f"_s);
    // Hidden by colour: hidden labels would give up their room and cut the title.
    m_amounts->setLabelsBrush(anyKnown || unknown.empty() ? m_labelsBrush
                                                          : QBrush(Qt::transparent));
}

void ConsumptionChartView::showSet(QBarSet *set, bool shown)
{
    const bool inSeries = m_series->barSets().contains(set);
    if (shown && !inSeries) {
        m_series->append(set);
    } else if (!shown && inSeries) {
        m_series->take(set);
        set->setParent(this);
    }
}

void ConsumptionChartView::showMarkers(QScatterSeries *markers, bool shown)
{
    const bool inChart = chart()->series().contains(markers);
    if (shown && !inChart) {
        chart()->addSeries(markers);
        markers->attachAxis(m_periods);
        markers->attachAxis(m_amounts);
    } else if (!shown && inChart) {
        chart()->removeSeries(markers);
        markers->setParent(this);
    }
}

QString ConsumptionChartView::unitTitle() const
{
    return vellmora::UnitSymbol(m_unit, m_currencySymbol);
}

std::optional<double> ConsumptionChartView::shownAmount(int index) const
{
    const vellmora::UnitAmount amount = m_bars.at(static_cast<std::size_t>(index)).in(m_unit);
    return amount.known ? std::optional(amount.total()) : std::nullopt;
}

double ConsumptionChartView::shownForecast(int index) const
{
    return m_forecast.at(static_cast<std::size_t>(index));
}

QString ConsumptionChartView::barToolTip(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_bars.size())
        return {};
    const auto at = static_cast<std::size_t>(index);
    QString text =
        vellmora::ConsumptionToolTip(m_bars[at], m_formatSettings, m_unit, m_currencySymbol);
    if (m_forecast[at] > 0) {
        text += u"\nForecast for the rest of the period: "_s +
                vellmora::AmountText(m_forecast[at], m_unit, m_formatSettings, m_currencySymbol);
        if (const std::optional<double> amount = shownAmount(index))
            text +=
                u"\nExpected in all: "_s + vellmora::AmountText(*amount + m_forecast[at], m_unit,
                                                                m_formatSettings, m_currencySymbol);
    }
    return text;
}

QList<int> ConsumptionChartView::markedBars(vellmora::ReadingKind kind) const
{
    QList<int> bars;
    for (std::size_t i = 0; i < m_bars.size(); ++i) {
        if (std::ranges::any_of(m_bars[i].verdicts, [kind](const vellmora::ReadingVerdict &v) {
                return v.kind == kind;
            }))
            bars.append(static_cast<int>(i));
    }
    return bars;
}

bool ConsumptionChartView::viewportEvent(QEvent *event)
{
    // The scene answers a tooltip request by hiding any tooltip, as its bars
    // carry none; the hovered bar's text comes in its place.
    if (event->type() == QEvent::ToolTip && m_hoveredBar >= 0) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), barToolTip(m_hoveredBar),
                           viewport());
        return true;
    }
    return QChartView::viewportEvent(event);
}

QPixmap ConsumptionChartView::picture()
{
    return grab();
}

QString ConsumptionChartView::csv() const
{
    return vellmora::ConsumptionCsv(m_bars, m_formatSettings, m_energyColumns);
}

void ConsumptionChartView::saveImage()
{
    const QString path = QFileDialog::getSaveFileName(this, u"Save image"_s, u"consumption.png"_s,
                                                      u"PNG images (*.png)"_s);
    if (path.isEmpty())
        return;
    if (!picture().save(path, "PNG"))
        vellmora::errorDisplay::showError(u"Cannot write the image to "_s + path, window());
}

void ConsumptionChartView::copyImage()
{
    QGuiApplication::clipboard()->setPixmap(picture());
}

void ConsumptionChartView::saveCsv()
{
    const QString path = QFileDialog::getSaveFileName(this, u"Save as CSV"_s, u"consumption.csv"_s,
                                                      u"CSV files (*.csv)"_s);
    if (path.isEmpty())
        return;
    const int error = vellmora::platform::replaceFileAtomically(path, csv().toUtf8());
    if (error != 0)
        vellmora::errorDisplay::showError(u"Cannot write "_s + path + u": "_s +
                                              vellmora::platform::systemErrorText(error),
                                          window());
}
