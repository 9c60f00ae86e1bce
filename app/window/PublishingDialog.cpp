/*
 * Builds the form for the publishing settings, fills it from the settings file and the key store,
 * and tests or saves what is typed. makeGroup() lays out one section per target and records its
 * fields in m_fields, which the filling, texts() and updateStates() then go through. Fields, notes
 * and buttons are found again by object name, so the names made in one method must match those
 * looked up in another. texts() carries the typed values to the settings code, both for a test of
 * one target and for accept(), which validates first, then deals with the secrets and then saves.
 */
#include "PublishingDialog.h"

#include "ConnectionCheck.h"
#include "ErrorDisplay.h"
#include "IniDocument.h"
#include "IniFile.h"
#include "MessageLabels.h"
#include "TlsRoots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// What the form calls a key, and what an empty field shows.
struct FieldText
{
    QStringView section;
    QStringView name;
    QString label;
    QString placeholder;
};

// Built once, at the first call. The order here does not matter, as the rows follow
// publishingKeys(); what matters is an entry for each of its keys in the sections that the dialog
// shows.
const std::vector<FieldText> &fieldTexts()
{
    static const std::vector<FieldText> texts{
        {u"MQTT", u"Host", u"&Host:"_s, u"broker.home; empty: not used"_s},
        {u"MQTT", u"Port", u"&Port:"_s, {}},
        {u"MQTT", u"TLS", u"Encrypted with &TLS"_s, {}},
        {u"MQTT", u"CAFile", u"CA &file:"_s, u"the system's trusted roots"_s},
        {u"MQTT", u"User", u"&User:"_s, {}},
        {u"MQTT", u"Password", u"Pass&word:"_s, {}},
        {u"MQTT", u"Topic", u"Top&ic:"_s, {}},
        {u"MQTT", u"DiscoveryPrefix", u"Discover&y prefix:"_s, {}},
        {u"MQTT", u"Name", u"Device &name:"_s, {}},
        {u"MQTT", u"ExpireDays", u"&Expire after days:"_s, {}},
        {u"INFLUX", u"URL", u"U&RL:"_s, u"http://db.home:8086; empty: not used"_s},
        {u"INFLUX", u"Version", u"&Version:"_s, {}},
        {u"INFLUX", u"Database", u"D&atabase:"_s, {}},
        {u"INFLUX", u"Org", u"&Organization:"_s, {}},
        {u"INFLUX", u"Bucket", u"&Bucket:"_s, {}},
        {u"INFLUX", u"Token", u"To&ken:"_s, {}},
        {u"INFLUX", u"User", u"U&ser:"_s, {}},
        {u"INFLUX", u"Password", u"Passwor&d:"_s, {}},
        {u"INFLUX", u"Measurement", u"&Measurement:"_s, {}},
        {u"INFLUX", u"Meter", u"Meter ta&g:"_s, {}},
        {u"HOMEASSISTANT", u"URL", u"UR&L:"_s,
         u"http://homeassistant.local:8123; empty: not used"_s},
        {u"HOMEASSISTANT", u"Token", u"A&ccess token:"_s, u"an administrator's long-lived token"_s},
        {u"HOMEASSISTANT", u"Statistic", u"Statistic:"_s, {}},
    };
    return texts;
}

// The key must have an entry in fieldTexts(). A key added to a shown section without one runs into
// Q_UNREACHABLE, which is undefined behaviour and not an error message.
const FieldText &fieldText(const vellmora::PublishingKey &key)
{
    for (const FieldText &text : fieldTexts()) {
        if (text.section == key.section && text.name == key.name)
            return text;
    }
    Q_UNREACHABLE();
}

// The section is part of the name because URL, User, Password and Token each occur in more than
// one section: MQTT and User give MQTT_User, INFLUX and User give INFLUX_User.
QString objectNameOf(QStringView section, QStringView name)
{
    return section.toString() + u'_' + name.toString();
}

// Keys that only one InfluxDB version reads.
bool isForVersion(const vellmora::PublishingKey &key, int version)
{
    // Keys of the other sections do not depend on the version. With a version that is neither 1
    // nor 2, both groups of keys below answer false.
    if (key.section != u"INFLUX")
        return true;
    if (key.name == u"Database" || key.name == u"User" || key.name == u"Password")
        return version == 1;
    if (key.name == u"Org" || key.name == u"Bucket" || key.name == u"Token")
        return version == 2;
    return true;
}

// work on the application's pool, which the application waits for when it
// ends; its answer reaches the dialog only while the dialog is there.
template <typename Work> QFuture<QString> inPool(Work work)
{
    // A QPromise can only be moved, while the pool's task must be copyable, so the task holds it
    // through a shared pointer. That pointer also keeps the promise alive after this function has
    // returned.
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work] {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

} // namespace

// The order matters: the groups create the fields and the notes, the loop fills them, and only
// then are the states settled.
PublishingDialog::PublishingDialog(const QString &settingsFile,
                                   const QProcessEnvironment &environment,
                                   vellmora::KeyStore &keyStore, const QString &lastPublishing,
                                   QWidget *parent)
    : QDialog(parent), m_settingsFile(settingsFile), m_environment(environment),
      m_keyStore(keyStore), m_lastPublishing(new QLabel(this)), m_problem(new QLabel(this))
{
    setWindowTitle(u"Publishing"_s);
    setObjectName(u"PublishingDialog"_s);
    m_lastPublishing->setObjectName(u"lastPublishing"_s);
    m_problem->setObjectName(u"problem"_s);
    setUpMessageLabels({m_lastPublishing, m_problem}, m_problem);

    auto *groups = new QHBoxLayout;
    groups->addWidget(makeGroup(u"MQTT (Home Assistant)"_s, u"MQTT"_s, Target::Mqtt));
    groups->addWidget(makeGroup(u"InfluxDB or VictoriaMetrics"_s, u"INFLUX"_s, Target::Influx));
    // Below the two, as wide as both: the history's every day for the
    // Energy dashboard.
    QGroupBox *statistics = makeGroup(u"Home Assistant statistics (every past day)"_s,
                                      u"HOMEASSISTANT"_s, Target::HomeAssistant);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addWidget(statistics);
    layout->addWidget(m_lastPublishing);
    layout->addWidget(m_problem);
    layout->addStretch();
    layout->addWidget(buttons);

    const vellmora::IniDocument document = vellmora::IniFile(m_settingsFile).document();
    for (const auto &[key, field] : m_fields) {
        const QString text = vellmora::publishingText(document, key);
        if (auto *edit = qobject_cast<QLineEdit *>(field)) {
            // A secret's text and note come from secretField(), not straight from the document.
            // One that the environment sets matches neither branch, so its field stays empty and
            // shows the placeholder from makeField().
            if (key.isSecret() && !vellmora::isSetByEnvironment(key, m_environment)) {
                const vellmora::SecretField shown =
                    vellmora::secretField(m_keyStore, document, m_settingsFile, key);
                edit->setText(shown.text);
                showSecret(key, shown);
            } else if (!vellmora::isSetByEnvironment(key, m_environment)) {
                edit->setText(text);
                edit->setCursorPosition(0); // a long URL shows its start
            }
        } else if (auto *box = qobject_cast<QCheckBox *>(field)) {
            // Only the text 1 ticks the box, which is also what texts() gives back for a ticked
            // one.
            box->setChecked(text == u"1");
        } else if (auto *choice = qobject_cast<QComboBox *>(field)) {
            // A version the file should not hold stays visible, for OK to name.
            if (choice->findData(text) < 0)
                choice->addItem(text, text);
            choice->setCurrentIndex(choice->findData(text));
        }
    }
    setLastPublishing(lastPublishing);
    // Setting an empty text on an empty field sends no change signal, so the states are settled
    // here whatever the file held.
    updateStates();
    setMinimumWidth(720);
}

// Adds a row for each key of the section, in the order of publishingKeys(), then the Test button
// with its result beside it. It also fills the target's entry in m_tests, which updateStates()
// waits for.
QGroupBox *PublishingDialog::makeGroup(const QString &title, const QString &section, Target target)
{
    auto *group = new QGroupBox(title, this);
    auto *form = new QFormLayout(group);
    for (const vellmora::PublishingKey &key : vellmora::publishingKeys()) {
        if (key.section != section)
            continue;
        QWidget *field = makeField(key);
        // A check box carries its own caption, so its row gets no label. For the others the form
        // layout makes the label the field's buddy, which is what lets the mnemonic reach the
        // field.
        if (qobject_cast<QCheckBox *>(field))
            form->addRow(QString(), field);
        else
            form->addRow(fieldText(key).label, field);
        // The constructor calls showSecret() under this same condition, and showSecret() uses the
        // note without checking that it exists. The two conditions must stay alike.
        if (key.isSecret() && !vellmora::isSetByEnvironment(key, m_environment))
            form->addRow(QString(), makeSecretNote(key));
        m_fields.emplace_back(key, field);
    }

    auto *button = new QPushButton(u"Test"_s, group);
    auto *result = new QLabel(group);
    result->setWordWrap(true);
    result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QString name = target == Target::Mqtt     ? u"Mqtt"_s
                         : target == Target::Influx ? u"Influx"_s
                                                    : u"HomeAssistant"_s;
    button->setObjectName(u"test"_s + name);
    result->setObjectName(u"testResult"_s + name);
    connect(button, &QPushButton::clicked, this, [this, target] { test(target); });
    form->addRow(button, result);
    controls(target).button = button;
    controls(target).result = result;
    return group;
}

// The kind of widget follows from the key's name alone, whatever its section. A Port in another
// section would get the same validator, and a second key named Version would take over m_version,
// which the InfluxDB fields depend on.
QWidget *PublishingDialog::makeField(const vellmora::PublishingKey &key)
{
    const FieldText &text = fieldText(key);
    QWidget *field = nullptr;
    if (key.name == u"TLS") {
        field = new QCheckBox(text.label, this);
    } else if (key.name == u"Version") {
        m_version = new QComboBox(this);
        m_version->addItem(u"1: InfluxDB 1.x, VictoriaMetrics"_s, u"1"_s);
        m_version->addItem(u"2: InfluxDB 2.x"_s, u"2"_s);
        // Connected after the items are in, since adding the first one already changes the current
        // index.
        connect(m_version, &QComboBox::currentIndexChanged, this, &PublishingDialog::updateStates);
        field = m_version;
    } else {
        auto *edit = new QLineEdit(this);
        edit->setPlaceholderText(text.placeholder);
        // The validators limit typing only: setText() puts in what the file holds unchecked, and a
        // field can be left empty. The full check is publishingSettingsWith(), in test() and
        // accept().
        if (key.name == u"Port")
            edit->setValidator(new QIntValidator(1, 65535, edit));
        else if (key.name == u"ExpireDays")
            edit->setValidator(new QIntValidator(0, 36500, edit));
        if (key.isSecret()) {
            edit->setEchoMode(QLineEdit::Password);
            if (vellmora::isSetByEnvironment(key, m_environment)) {
                // Kept out of the file on purpose; the field must not put it back.
                edit->setEnabled(false);
                edit->setPlaceholderText(u"set by %1"_s.arg(key.variable));
                edit->setToolTip(u"The environment variable %1 sets it; "
                                 "it is not written to the settings file."_s.arg(key.variable));
            }
        }
        connect(edit, &QLineEdit::textChanged, this, &PublishingDialog::updateStates);
        field = edit;
    }
    // lineEdit() and updateStates() find the widgets by this name.
    field->setObjectName(objectNameOf(key.section, key.name));
    return field;
}

// Makes the row below a secret's field: a note on where the secret is kept and a button to move
// it. For MQTT and Password the parts are named MQTT_Password_placeRow, MQTT_Password_place and
// MQTT_Password_move. The row starts without text and with the button hidden, until showSecret()
// fills it.
QWidget *PublishingDialog::makeSecretNote(const vellmora::PublishingKey &key)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    row->setObjectName(objectNameOf(key.section, key.name) + u"_placeRow"_s);
    auto *note = new QLabel(row);
    note->setObjectName(objectNameOf(key.section, key.name) + u"_place"_s);
    note->setEnabled(false); // greyed, as a hint beside the field
    auto *move = new QPushButton(u"Move to %1"_s.arg(m_keyStore.name()), row);
    move->setObjectName(objectNameOf(key.section, key.name) + u"_move"_s);
    move->hide();
    // The key is captured by value, because the reference passed in need not last until the click.
    connect(move, &QPushButton::clicked, this, [this, key] { moveSecret(key); });
    layout->addWidget(note, 1);
    layout->addWidget(move);
    return row;
}

// Besides updating the note and the button, this remembers what was shown, which accept() later
// passes to keepTyped() together with the typed text. The secret's row from makeSecretNote() must
// exist already.
void PublishingDialog::showSecret(const vellmora::PublishingKey &key,
                                  const vellmora::SecretField &shown)
{
    const QString name = objectNameOf(key.section, key.name);
    m_shownSecrets[name] = shown;
    findChild<QLabel *>(name + u"_place"_s)->setText(shown.note);
    findChild<QPushButton *>(name + u"_move"_s)->setVisible(shown.movable);
}

// Acts at the click, without waiting for OK. Afterwards the note and the remembered state are read
// again from the same IniFile object, so that accept() compares with the new place; the text in
// the field is left alone. A failure shows in the problem line and leaves the note as it was.
void PublishingDialog::moveSecret(const vellmora::PublishingKey &key)
{
    showProblem({});
    try {
        vellmora::IniFile ini(m_settingsFile);
        vellmora::moveToKeyStore(m_keyStore, ini, key);
        showSecret(key, vellmora::secretField(m_keyStore, ini.document(), m_settingsFile, key));
    } catch (const std::exception &error) {
        showProblem(vellmora::errorDisplay::messageOf(error));
    }
}

// Answers null when the key has no field or its field is a check box or a combo box, so callers
// that use the result directly must name a text field.
QLineEdit *PublishingDialog::lineEdit(const QString &section, const QString &name) const
{
    return findChild<QLineEdit *>(objectNameOf(section, name));
}

// Returns an entry for every field, disabled ones included, in the form's order. Text loses the
// spaces at its ends, a check box becomes 1 or 0, and the version is the item's data, such as 2,
// and not its visible caption.
std::vector<vellmora::PublishingText> PublishingDialog::texts() const
{
    std::vector<vellmora::PublishingText> texts;
    for (const auto &[key, field] : m_fields) {
        QString text;
        if (const auto *edit = qobject_cast<const QLineEdit *>(field))
            text = edit->text().trimmed();
        else if (const auto *box = qobject_cast<const QCheckBox *>(field))
            text = box->isChecked() ? u"1"_s : u"0"_s;
        else if (const auto *choice = qobject_cast<const QComboBox *>(field))
            text = choice->currentData().toString();
        texts.push_back({key, text});
    }
    return texts;
}

// Runs at every change of a text or the version, and when a test starts or ends. It derives
// everything from the current fields, so calling it once more does no harm.
void PublishingDialog::updateStates()
{
    // The code below uses all three Test buttons and the version box without further checks, so it
    // must not run before every group is made.
    if (std::ranges::any_of(m_tests, [](const TestControls &test) { return !test.button; }) ||
        !m_version)
        return; // still being built
    const int version = m_version->currentData().toInt();
    for (const auto &[key, field] : m_fields) {
        // Secrets that the environment sets are left out, or choosing their version would enable
        // the fields that makeField() disabled.
        if (key.section == u"INFLUX" && !vellmora::isSetByEnvironment(key, m_environment))
            field->setEnabled(isForVersion(key, version));
        // Where a secret that this version does not read is kept is no news.
        if (auto *place =
                findChild<QWidget *>(objectNameOf(key.section, key.name) + u"_placeRow"_s))
            place->setVisible(field->isEnabled());
    }
    // A target can be tested when its address is not blank and no test of it is under way. The
    // flags are separate, so different targets can be tested at the same time.
    const auto enable = [this](Target target, const QString &section, const QString &address) {
        TestControls &test = controls(target);
        test.button->setEnabled(!test.testing &&
                                !lineEdit(section, address)->text().trimmed().isEmpty());
    };
    enable(Target::Mqtt, u"MQTT"_s, u"Host"_s);
    enable(Target::Influx, u"INFLUX"_s, u"URL"_s);
    enable(Target::HomeAssistant, u"HOMEASSISTANT"_s, u"URL"_s);
}

// Checks the typed values on this thread first, so that a value that cannot be read is reported
// beside the button and no connection is tried. The connection itself is tried in the pool, and
// its answer comes back through a watcher.
void PublishingDialog::test(Target target)
{
    QLabel *result = controls(target).result;
    // A reference into m_tests, a fixed array in the dialog, so it stays valid in the finished
    // handler for as long as the dialog exists.
    bool &testing = controls(target).testing;
    vellmora::PublishingSettings settings;
    try {
        settings = vellmora::publishingSettingsWith(vellmora::IniFile(m_settingsFile), texts(),
                                                    m_environment);
    } catch (const std::exception &error) {
        result->setText(vellmora::errorDisplay::boxText(vellmora::errorDisplay::messageOf(error)));
        return;
    }
    testing = true;
    updateStates();
    result->setText(u"Connecting\u2026"_s);
    // The settings are copied into the task, so typing on during the test does not change what is
    // tested.
    const QFuture<QString> future = inPool([settings, target] {
        const vellmora::TlsRoots roots;
        switch (target) {
        case Target::Mqtt:
            return vellmora::mqttConnectionProblem(settings.mqtt, roots);
        case Target::Influx:
            return vellmora::influxConnectionProblem(settings.influx, roots);
        case Target::HomeAssistant:
            break;
        }
        return vellmora::homeAssistantConnectionProblem(settings.homeAssistant, roots);
    });
    auto *watcher = new QFutureWatcher<QString>(this);
    // Connected before setFuture(), so that a very quick answer is not missed. The watcher is the
    // dialog's child and the dialog is the connection's context: once the dialog is gone, the
    // handler no longer runs.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, result, &testing] {
        testing = false;
        const QString problem = watcher->result();
        // An empty answer means that the connection worked; any other text is the problem to show.
        result->setText(problem.isEmpty() ? u"Connected."_s
                                          : vellmora::errorDisplay::boxText(problem));
        watcher->deleteLater();
        updateStates();
    });
    watcher->setFuture(future);
}

void PublishingDialog::setLastPublishing(const QString &text)
{
    m_lastPublishing->setText(text.isEmpty() ? u"No publishing since the window opened."_s : text);
}

// An empty text hides the line again, which is how moveSecret() and accept() clear an earlier
// message.
void PublishingDialog::showProblem(const QString &text)
{
    m_problem->setText(vellmora::errorDisplay::boxText(text));
    m_problem->setVisible(!text.isEmpty());
}

// Closes the dialog only when every step went through; an exception from any of them shows its
// message and leaves the dialog open with the fields as typed.
void PublishingDialog::accept()
{
    showProblem({});
    try {
        vellmora::IniFile ini(m_settingsFile);
        std::vector<vellmora::PublishingText> fileTexts = texts();
        // Checked before a secret goes anywhere.
        vellmora::publishingSettingsWith(ini, fileTexts, m_environment);
        for (vellmora::PublishingText &entry : fileTexts) {
            // Only secrets that the environment does not set have an entry here; other texts go on
            // as typed. For a secret, what keepTyped() answers replaces the typed text before the
            // file is saved.
            const auto shown = m_shownSecrets.find(objectNameOf(entry.key.section, entry.key.name));
            if (shown != m_shownSecrets.end())
                entry.text = vellmora::keepTyped(m_keyStore, m_settingsFile, entry.key,
                                                 shown->second, entry.text);
        }
        vellmora::savePublishingTexts(ini, fileTexts, m_environment);
    } catch (const std::exception &error) {
        showProblem(vellmora::errorDisplay::messageOf(error));
        return;
    }
    QDialog::accept();
}
