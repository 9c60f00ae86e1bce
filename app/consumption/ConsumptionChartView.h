#pragma once

#include "ConsumptionSeries.h"
#include "FormatSettings.h"

#include <QChartView>
#include <vector>

QT_BEGIN_NAMESPACE
class QBarCategoryAxis;
class QBarSet;
class QScatterSeries;
class QStackedBarSeries;
class QValueAxis;
QT_END_NAMESPACE

// The consumption bars: measured use in one colour, use spread over a gap
// hatched on top of it, a marker above every bar with a meter reset; a
// tooltip for each bar, and a context menu that saves or copies the picture
// and saves the bars as CSV.
class ConsumptionChartView : public QChartView
{
    Q_OBJECT

public:
    explicit ConsumptionChartView(const vellmora::FormatSettings &formatSettings,
                                  QWidget *parent = nullptr);

    // periods: what one bar stands for, the title below the bars.
    void setBars(std::vector<vellmora::ConsumptionBar> bars, const QString &periods);
    const std::vector<vellmora::ConsumptionBar> &bars() const { return m_bars; }

    // The chart as a picture, and the bars as the CSV export writes them.
    QPixmap picture();
    QString csv() const;
    // What hovering the bar at index shows.
    QString barToolTip(int index) const;

protected:
    bool viewportEvent(QEvent *event) override;

private:
    QChart *newChart();
    void saveImage();
    void copyImage();
    void saveCsv();

    vellmora::FormatSettings m_formatSettings;
    std::vector<vellmora::ConsumptionBar> m_bars;
    QStackedBarSeries *m_series = nullptr;
    QBarSet *m_measured = nullptr;
    QBarSet *m_spread = nullptr;
    QScatterSeries *m_resets = nullptr;
    QBarCategoryAxis *m_periods = nullptr;
    QValueAxis *m_cubicMetres = nullptr;
    int m_hoveredBar = -1;
};
