#pragma once

#include "ConsumptionSeries.h"
#include "ConsumptionUnit.h"
#include "FormatSettings.h"

#include <QChartView>
#include <array>
#include <vector>

QT_BEGIN_NAMESPACE
class QBarCategoryAxis;
class QBarSet;
class QScatterSeries;
class QStackedBarSeries;
class QValueAxis;
QT_END_NAMESPACE

// The consumption bars in a unit: measured use in one colour, use spread over
// a gap hatched on top of it, a forecast lighter on top of that, a marker
// above every bar with a meter reset and one of its own above a bar with a
// line taken as no reading, a misread or in doubt, and a grey bar where days
// lack a tariff, so that an unknown cost never looks like 0; a tooltip for
// each bar and marker, and a context menu that saves or copies the picture
// and saves the bars as CSV.
class ConsumptionChartView : public QChartView
{
    Q_OBJECT

public:
    explicit ConsumptionChartView(const vellmora::FormatSettings &formatSettings,
                                  QWidget *parent = nullptr);

    // What the next bars are counted in; currencySymbol names the cost, and
    // with energyColumns the CSV export has kWh and cost too.
    void setUnit(vellmora::ConsumptionUnit unit, const QString &currencySymbol, bool energyColumns);

    // periods: what one bar stands for, the title below the bars. forecast:
    // per bar, what is still expected in the unit on top of it; empty for none.
    void setBars(std::vector<vellmora::ConsumptionBar> bars, const QString &periods,
                 std::vector<double> forecast = {});
    const std::vector<vellmora::ConsumptionBar> &bars() const { return m_bars; }
    // The title beside the bars: the unit's symbol.
    QString unitTitle() const;
    // What each bar shows in the unit: measured and spread, and forecast; none
    // where days lack a tariff.
    std::optional<double> shownAmount(int index) const;
    double shownForecast(int index) const;

    // The chart as a picture, and the bars as the CSV export writes them.
    QPixmap picture();
    QString csv() const;
    // What hovering the bar at index shows.
    QString barToolTip(int index) const;
    // Where the markers of lines of kind stand: the bars' indexes.
    QList<int> markedBars(vellmora::ReadingKind kind) const;

protected:
    bool viewportEvent(QEvent *event) override;

private:
    QChart *newChart();
    void showSet(QBarSet *set, bool shown);
    void showMarkers(QScatterSeries *markers, bool shown);
    void saveImage();
    void copyImage();
    void saveCsv();

    vellmora::FormatSettings m_formatSettings;
    std::vector<vellmora::ConsumptionBar> m_bars;
    std::vector<double> m_forecast;
    vellmora::ConsumptionUnit m_unit = vellmora::ConsumptionUnit::CubicMetres;
    QString m_currencySymbol;
    bool m_energyColumns = false;
    QStackedBarSeries *m_series = nullptr;
    QBarSet *m_measured = nullptr;
    QBarSet *m_spread = nullptr;
    QBarSet *m_forecastSet = nullptr;
    QBarSet *m_unknown = nullptr;
    QScatterSeries *m_resets = nullptr;
    // No reading, misread, in doubt: the kinds that are not counted.
    std::array<QScatterSeries *, 3> m_notCounted{};
    QBarCategoryAxis *m_periods = nullptr;
    QValueAxis *m_amounts = nullptr;
    QBrush m_labelsBrush;
    int m_hoveredBar = -1;
};
