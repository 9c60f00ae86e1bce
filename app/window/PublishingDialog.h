#pragma once

#include "PublishingSecrets.h"
#include "PublishingSettingsFile.h"

#include <QDialog>
#include <QProcessEnvironment>
#include <QString>
#include <array>
#include <map>
#include <utility>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Publishing…": the MQTT broker that Home Assistant listens to, the
// InfluxDB or VictoriaMetrics database and Home Assistant's long-term
// statistics, a field per key of the settings file's [MQTT], [INFLUX] and
// [HOMEASSISTANT] sections. Test tries a target with the fields
// as typed, on a thread of its own; OK checks every field and saves them in
// place, leaving the rest of the file as it is. A value that cannot be read
// or a refused write stays in the dialog with its message. Each secret says
// where it is kept; one typed anew goes to the key store where there is one
// (PublishingSecrets), and one that the file holds beside a key store can be
// moved there.
class PublishingDialog : public QDialog
{
    Q_OBJECT

public:
    // environment: where secrets may come from instead of the file;
    // keyStore: where they are kept, used while the dialog is open.
    // lastPublishing: how the last publishing of this window went, or empty.
    PublishingDialog(const QString &settingsFile, const QProcessEnvironment &environment,
                     vellmora::KeyStore &keyStore, const QString &lastPublishing,
                     QWidget *parent = nullptr);

    void setLastPublishing(const QString &text);

    void accept() override;

private:
    enum class Target
    {
        Mqtt,
        Influx,
        HomeAssistant,
    };

    // A target's Test button, what it last found, and whether it is at it.
    struct TestControls
    {
        QPushButton *button = nullptr;
        QLabel *result = nullptr;
        bool testing = false;
    };
    TestControls &controls(Target target) { return m_tests[static_cast<std::size_t>(target)]; }

    QGroupBox *makeGroup(const QString &title, const QString &section, Target target);
    QWidget *makeField(const vellmora::PublishingKey &key);
    QWidget *makeSecretNote(const vellmora::PublishingKey &key);
    void showSecret(const vellmora::PublishingKey &key, const vellmora::SecretField &shown);
    void moveSecret(const vellmora::PublishingKey &key);
    QLineEdit *lineEdit(const QString &section, const QString &name) const;
    std::vector<vellmora::PublishingText> texts() const;
    void updateStates();
    void test(Target target);
    void showProblem(const QString &text);

    QString m_settingsFile;
    QProcessEnvironment m_environment;
    vellmora::KeyStore &m_keyStore;
    // What each secret field showed when the dialog opened, by object name.
    std::map<QString, vellmora::SecretField> m_shownSecrets;
    std::vector<std::pair<vellmora::PublishingKey, QWidget *>> m_fields;
    QComboBox *m_version = nullptr;
    std::array<TestControls, 3> m_tests;
    QLabel *m_lastPublishing;
    QLabel *m_problem;
};
