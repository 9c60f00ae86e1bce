#pragma once

#include "PublishingSettingsFile.h"

#include <QDialog>
#include <QProcessEnvironment>
#include <QString>
#include <utility>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Publishing…": the MQTT broker that Home Assistant listens to and the
// InfluxDB or VictoriaMetrics database, a field per key of the settings
// file's [MQTT] and [INFLUX] sections. Test tries a target with the fields
// as typed, on a thread of its own; OK checks every field and saves them in
// place, leaving the rest of the file as it is. A value that cannot be read
// or a refused write stays in the dialog with its message.
class PublishingDialog : public QDialog
{
    Q_OBJECT

public:
    // environment: where secrets may come from instead of the file.
    // lastPublishing: how the last publishing of this window went, or empty.
    PublishingDialog(const QString &settingsFile, const QProcessEnvironment &environment,
                     const QString &lastPublishing, QWidget *parent = nullptr);

    void setLastPublishing(const QString &text);

    void accept() override;

private:
    enum class Target
    {
        Mqtt,
        Influx,
    };

    QGroupBox *makeGroup(const QString &title, const QString &section, Target target);
    QWidget *makeField(const vellmora::PublishingKey &key);
    QLineEdit *lineEdit(const QString &section, const QString &name) const;
    std::vector<vellmora::PublishingText> texts() const;
    void updateStates();
    void test(Target target);
    void showProblem(const QString &text);

    QString m_settingsFile;
    QProcessEnvironment m_environment;
    std::vector<std::pair<vellmora::PublishingKey, QWidget *>> m_fields;
    QComboBox *m_version = nullptr;
    QPushButton *m_testMqtt = nullptr;
    QPushButton *m_testInflux = nullptr;
    QLabel *m_mqttResult = nullptr;
    QLabel *m_influxResult = nullptr;
    bool m_testingMqtt = false;
    bool m_testingInflux = false;
    QLabel *m_lastPublishing;
    QLabel *m_problem;
};
