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

    void setBars(std::vector<vellmora::ConsumptionBar> bars);
    const std::vector<vellmora::ConsumptionBar> &bars() const { return m_bars; }

    // The chart as a picture, and the bars as the CSV export writes them.
    QPixmap picture();
    QString csv() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placePeriodNames();
    void showToolTip(bool entered, int index);
    void saveImage();
    void copyImage();
    void saveCsv();

    vellmora::FormatSettings m_formatSettings;
    std::vector<vellmora::ConsumptionBar> m_bars;
    QStackedBarSeries *m_series;
    QBarSet *m_measured;
    QBarSet *m_spread;
    QScatterSeries *m_resets;
    QBarCategoryAxis *m_periods;
    QValueAxis *m_cubicMetres;
};
