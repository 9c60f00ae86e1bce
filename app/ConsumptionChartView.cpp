/*
 * Turns a list of consumption bars into a stacked bar chart and lets the user take it away as an
 * image or as CSV. The constructor builds the chart once; afterwards setBars stores the bars and
 * refills the same series and axes. m_bars stays the source for the tooltips and the CSV text, so
 * its order must match the categories on the axis. Whether the period names lie flat or stand
 * upright is decided anew after each change of the bars or of the size.
 */
#include "ConsumptionChartView.h"

#include "AtomicReplace.h"
#include "ConsumptionText.h"
#include "ErrorDisplay.h"
#include "Files.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QClipboard>
#include <QCursor>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLegendMarker>
#include <QScatterSeries>
#include <QStackedBarSeries>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QColor kMeasured(0x2e, 0x7d, 0xb8);
const QColor kReset(0xc0, 0x39, 0x2b);
// Room between two period names, in pixels.
constexpr int kNameGap = 12;

} // namespace

ConsumptionChartView::ConsumptionChartView(const vellmora::FormatSettings &formatSettings,
                                           QWidget *parent)
    : QChartView(parent), m_formatSettings(formatSettings),
      m_series(new QStackedBarSeries), m_measured(new QBarSet(u"Consumption"_s)),
      m_spread(new QBarSet(u"Spread over a gap"_s)), m_resets(new QScatterSeries),
      m_periods(new QBarCategoryAxis), m_cubicMetres(new QValueAxis)
{
    setObjectName(u"consumptionChart"_s);
    setRenderHint(QPainter::Antialiasing);

    m_measured->setColor(kMeasured);
    m_measured->setBorderColor(kMeasured);
    // The hatching sets spread use apart from measured use by pattern as well as by shade.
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

    m_cubicMetres->setTitleText(u"m\u00B3"_s);
    m_cubicMetres->setLabelFormat(u"%.0f"_s);

    // The chart takes ownership of the series and axes added to it, and the view takes the chart;
    // the members are plain pointers for later updates and must not be deleted here.
    auto *chart = new QChart;
    chart->addSeries(m_series);
    chart->addSeries(m_resets);
    chart->addAxis(m_periods, Qt::AlignBottom);
    chart->addAxis(m_cubicMetres, Qt::AlignLeft);
    // An axis can be attached only once it and the series are in the chart. Both series share both
    // axes, so a reset marker lands on the bar it belongs to.
    for (QAbstractSeries *series : {static_cast<QAbstractSeries *>(m_series),
                                    static_cast<QAbstractSeries *>(m_resets)}) {
        series->attachAxis(m_periods);
        series->attachAxis(m_cubicMetres);
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    setChart(chart);

    // The bar set is ignored: index is the period, so both parts of a stacked bar bring up the
    // same tooltip.
    connect(m_series, &QAbstractBarSeries::hovered, this,
            [this](bool entered, int index, QBarSet *) { showToolTip(entered, index); });

    setContextMenuPolicy(Qt::ActionsContextMenu);
    // With the policy above, Qt builds the context menu from the widget's own actions, so adding
    // an action is enough to list it.
    const auto addMenuEntry = [this](const QString &text, auto slot) {
        auto *action = new QAction(text, this);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
    };
    addMenuEntry(u"Save image\u2026"_s, &ConsumptionChartView::saveImage);
    addMenuEntry(u"Copy"_s, &ConsumptionChartView::copyImage);
    addMenuEntry(u"Save as CSV\u2026"_s, &ConsumptionChartView::saveCsv);
}

void ConsumptionChartView::setBars(std::vector<vellmora::ConsumptionBar> bars)
{
    // The parameter is empty after the move; everything below reads m_bars.
    m_bars = std::move(bars);
    QStringList names;
    QList<qreal> measured;
    QList<qreal> spread;
    QList<QPointF> resets;
    double highest = 0;
    names.reserve(static_cast<qsizetype>(m_bars.size()));
    for (const vellmora::ConsumptionBar &bar : m_bars) {
        // Must come before the name is appended: names.size() is then this bar's index. For the
        // third bar it is 2, which is where the category axis centres that bar.
        if (bar.resets > 0)
            resets.append(QPointF(static_cast<qreal>(names.size()), bar.total()));
        names.append(bar.name);
        measured.append(bar.measured);
        spread.append(bar.spread);
        highest = std::max(highest, bar.total());
    }
    // The sets are emptied and refilled rather than replaced, which keeps their colours and their
    // place in the stack.
    m_measured->remove(0, m_measured->count());
    m_spread->remove(0, m_spread->count());
    m_measured->append(measured);
    m_spread->append(spread);
    m_resets->replace(resets);

    m_periods->setCategories(names);
    placePeriodNames();
    // The reset marker is explained only where one is drawn.
    for (QLegendMarker *marker : chart()->legend()->markers(m_resets))
        marker->setVisible(!resets.isEmpty());
    // Leaves 5 % of room above the highest bar: 200 gives 210 before rounding to even ticks. With
    // no bars, or only zeros, the range is 0 to 1, as it must not be empty.
    m_cubicMetres->setRange(0, highest > 0 ? highest * 1.05 : 1);
    m_cubicMetres->applyNiceNumbers();
}

void ConsumptionChartView::placePeriodNames()
{
    // Names that do not fit side by side stand upright, rather than being cut.
    const QFontMetrics metrics(m_periods->labelsFont());
    int widest = 0;
    for (const QString &name : m_periods->categories())
        widest = std::max(widest, metrics.horizontalAdvance(name));
    // Before the chart is first laid out its plot area has no width, so the view's own width
    // stands in.
    const qreal room = chart()->plotArea().width() > 0 ? chart()->plotArea().width() : width();
    // Every name is given the widest one's space. Twelve names of at most 50 pixels need (50 + 12)
    // * 12 = 744 pixels; in a narrower plot all of them turn upright.
    const bool fit = (widest + kNameGap) * m_periods->count() <= room;
    m_periods->setLabelsAngle(fit ? 0 : -90);
}

void ConsumptionChartView::resizeEvent(QResizeEvent *event)
{
    // The base class resizes the chart first, so that the names are measured against the new
    // width.
    QChartView::resizeEvent(event);
    placePeriodNames();
}

void ConsumptionChartView::showToolTip(bool entered, int index)
{
    // The negative test comes before the cast, which would turn -1 into a huge index.
    if (!entered || index < 0 || static_cast<std::size_t>(index) >= m_bars.size()) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(QCursor::pos(),
                       vellmora::ConsumptionToolTip(m_bars[static_cast<std::size_t>(index)],
                                                    m_formatSettings),
                       this);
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
    // The dialog answers an empty path when it is cancelled, which is no error.
    if (path.isEmpty())
        return;
    // The format is fixed, so the file is a PNG whatever ending the user typed.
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
