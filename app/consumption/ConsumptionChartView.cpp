#include "ConsumptionChartView.h"

#include "AtomicReplace.h"
#include "ConsumptionText.h"
#include "ErrorDisplay.h"
#include "Files.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QClipboard>
#include <QHelpEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLegendMarker>
#include <QScatterSeries>
#include <QStackedBarSeries>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QColor kMeasured(0x2e, 0x7d, 0xb8);
const QColor kReset(0xc0, 0x39, 0x2b);
// Lines across the chart, before they are moved to round numbers.
constexpr int kTicks = 6;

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
    m_resets = new QScatterSeries;
    m_periods = new QBarCategoryAxis;
    m_cubicMetres = new QValueAxis;

    m_measured->setColor(kMeasured);
    m_measured->setBorderColor(kMeasured);
    m_spread->setBrush(QBrush(kMeasured.lighter(150), Qt::BDiagPattern));
    m_spread->setBorderColor(kMeasured.lighter(130));
    m_series->append(m_measured);
    m_series->append(m_spread);
    m_series->setBarWidth(0.8);

    m_resets->setName(u"Meter reset"_s);
    m_resets->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    m_resets->setMarkerSize(9);
    m_resets->setColor(kReset);
    m_resets->setBorderColor(kReset);

    // Upright names fit below any number of bars. They never turn: Qt Charts
    // cuts names that turn on a chart already shown.
    m_periods->setLabelsAngle(-90);
    m_cubicMetres->setTitleText(u"m\u00B3"_s);
    m_cubicMetres->setLabelFormat(u"%.0f"_s);

    auto *chart = new QChart;
    chart->addSeries(m_series);
    chart->addSeries(m_resets);
    chart->addAxis(m_periods, Qt::AlignBottom);
    chart->addAxis(m_cubicMetres, Qt::AlignLeft);
    for (QAbstractSeries *series : {static_cast<QAbstractSeries *>(m_series),
                                    static_cast<QAbstractSeries *>(m_resets)}) {
        series->attachAxis(m_periods);
        series->attachAxis(m_cubicMetres);
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));

    m_hoveredBar = -1;
    connect(m_series, &QAbstractBarSeries::hovered, this, [this](bool entered, int index, QBarSet *) {
        m_hoveredBar = entered ? index : -1;
        if (!entered)
            QToolTip::hideText();
    });
    return chart;
}

void ConsumptionChartView::setBars(std::vector<vellmora::ConsumptionBar> bars,
                                   const QString &periods)
{
    m_bars = std::move(bars);
    QStringList names;
    QList<qreal> measured;
    QList<qreal> spread;
    QList<QPointF> resets;
    double highest = 0;
    names.reserve(static_cast<qsizetype>(m_bars.size()));
    for (const vellmora::ConsumptionBar &bar : m_bars) {
        if (bar.resets > 0)
            resets.append(QPointF(static_cast<qreal>(names.size()), bar.total()));
        names.append(bar.name);
        measured.append(bar.measured);
        spread.append(bar.spread);
        highest = std::max(highest, bar.total());
    }
    m_measured->remove(0, m_measured->count());
    m_spread->remove(0, m_spread->count());
    m_periods->setCategories(names);
    // New names keep the room of the old ones until the axis's title
    // changes: it is cleared first, so that it always does.
    m_periods->setTitleText(QString());
    m_periods->setTitleText(periods);
    m_measured->append(measured);
    m_spread->append(spread);
    m_resets->replace(resets);

    // The reset marker is explained only where one is drawn.
    for (QLegendMarker *marker : chart()->legend()->markers(m_resets))
        marker->setVisible(!resets.isEmpty());
    // Round numbers of their own for every set of bars, whatever came before.
    m_cubicMetres->setTickCount(kTicks);
    m_cubicMetres->setRange(0, highest > 0 ? highest * 1.05 : 1);
    m_cubicMetres->applyNiceNumbers();
}

QString ConsumptionChartView::barToolTip(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_bars.size())
        return {};
    return vellmora::ConsumptionToolTip(m_bars[static_cast<std::size_t>(index)], m_formatSettings);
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
    return vellmora::ConsumptionCsv(m_bars, m_formatSettings);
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
