#include "PublishingSettings.h"

#include "Exceptions.h"
#include "HomeAssistantStatistics.h"
#include "HttpUrl.h"
#include "IniDocument.h"
#include "IniFile.h"
#include "SettingsError.h"

#include <QDir>
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <utility>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QStringView kMqttSection = u"MQTT";
constexpr QStringView kInfluxSection = u"INFLUX";
constexpr QStringView kHomeAssistantSection = u"HOMEASSISTANT";

constexpr QStringView kMask = u"***";

// The text between "scheme://" and "@" of a URL's authority that follows
// the user name's ":": what a URL carries as its password. Empty when the
// URL has none.
struct UrlPassword
{
    qsizetype start = 0;
    qsizetype length = 0;
};

UrlPassword urlPassword(QStringView url)
{
    const qsizetype scheme = url.indexOf(u"://");
    if (scheme < 0)
        return {};
    const qsizetype authority = scheme + 3;
    qsizetype end = authority;
    while (end < url.size() && !QStringView(u"/?#\\").contains(url[end]))
        ++end;
    const qsizetype at = url.sliced(authority, end - authority).lastIndexOf(u'@');
    if (at < 0)
        return {};
    const qsizetype colon = url.sliced(authority, at).indexOf(u':');
    if (colon < 0)
        return {};
    return {authority + colon + 1, at - colon - 1};
}

QString withoutUrlPassword(QString url)
{
    const UrlPassword password = urlPassword(url);
    if (password.length > 0)
        url.replace(password.start, password.length, kMask.toString());
    return url;
}

// Reads the file's state once, so every message can name where it stands.
class Reader
{
public:
    Reader(IniDocument document, const QString &path, const QProcessEnvironment &environment)
        : m_document(std::move(document)), m_file(QDir::toNativeSeparators(path)),
          m_environment(environment)
    {}

    PublishingSettings read() const
    {
        PublishingSettings settings;
        settings.mqtt = mqtt();
        settings.influx = influx();
        settings.homeAssistant = homeAssistant();
        return settings;
    }

private:
    MqttSettings mqtt() const
    {
        MqttSettings mqtt;
        const QStringView section = kMqttSection;
        mqtt.host = text(section, u"Host").value_or(QString());
        if (!mqtt.isEnabled())
            return mqtt;
        mqtt.port = port(section, u"Port").value_or(mqtt.port);
        mqtt.tls = flag(section, u"TLS").value_or(mqtt.tls);
        mqtt.caFile = text(section, u"CAFile").value_or(QString());
        mqtt.user = text(section, u"User").value_or(QString());
        mqtt.password = secret(section, u"Password", kMqttPasswordVariable);
        mqtt.topic = topic(section, u"Topic").value_or(mqtt.topic);
        mqtt.discoveryPrefix = topic(section, u"DiscoveryPrefix").value_or(mqtt.discoveryPrefix);
        mqtt.name = text(section, u"Name").value_or(mqtt.name);
        mqtt.expireDays = days(section, u"ExpireDays").value_or(mqtt.expireDays);
        return mqtt;
    }

    InfluxSettings influx() const
    {
        InfluxSettings influx;
        const QStringView section = kInfluxSection;
        influx.url = url(section, u"http://localhost:8086");
        if (!influx.isEnabled())
            return influx;
        influx.version = version(section, u"Version").value_or(influx.version);
        influx.database = text(section, u"Database").value_or(QString());
        influx.org = text(section, u"Org").value_or(QString());
        influx.bucket = text(section, u"Bucket").value_or(QString());
        influx.token = secret(section, u"Token", kInfluxTokenVariable);
        influx.user = text(section, u"User").value_or(QString());
        influx.password = secret(section, u"Password", kInfluxPasswordVariable);
        influx.measurement = text(section, u"Measurement").value_or(influx.measurement);
        // A line that starts with "#" is a comment: every point would be lost
        // without a word from the server.
        if (influx.measurement.startsWith(u'#'))
            throw failure(section, u"Measurement",
                          u"'%1' starts with '#', which makes every line a comment"_s.arg(
                              influx.measurement));
        influx.meter = text(section, u"Meter").value_or(influx.meter);
        return influx;
    }

    HomeAssistantSettings homeAssistant() const
    {
        HomeAssistantSettings homeAssistant;
        const QStringView section = kHomeAssistantSection;
        homeAssistant.url = url(section, u"http://homeassistant.local:8123");
        if (!homeAssistant.isEnabled())
            return homeAssistant;
        homeAssistant.token = secret(section, u"Token", kHomeAssistantTokenVariable);
        homeAssistant.statistic = text(section, u"Statistic").value_or(homeAssistant.statistic);
        if (const QString problem =
                HomeAssistantStatistics::statisticIdProblem(homeAssistant.statistic);
            !problem.isEmpty())
            throw failure(section, u"Statistic",
                          u"'%1' is not a statistic that Home Assistant takes: %2"_s.arg(
                              homeAssistant.statistic, problem));
        return homeAssistant;
    }

    // The section's URL, empty when it has none; raises when it is there and
    // no http or https URL.
    QString url(QStringView section, QStringView example) const
    {
        const QString value = text(section, u"URL").value_or(QString());
        if (!value.isEmpty() && !HttpUrl::parse(value))
            throw failure(section, u"URL",
                          u"'%1' is not an http or https URL such as %2"_s.arg(
                              withoutUrlPassword(value), example));
        return value;
    }

    EConvertError failure(QStringView section, QStringView key, const QString &problem) const
    {
        return settingsError(m_file, section, key, problem);
    }

    // The key's value; none when it is missing or empty, so that a key left
    // blank in an editor keeps its default.
    std::optional<QString> text(QStringView section, QStringView key) const
    {
        std::optional<QString> value = m_document.value(section, key);
        if (!value || value->isEmpty())
            return std::nullopt;
        return value;
    }

    QString secret(QStringView section, QStringView key, QStringView variable) const
    {
        const QString fromEnvironment = m_environment.value(variable.toString());
        if (!fromEnvironment.isEmpty())
            return fromEnvironment;
        return text(section, key).value_or(QString());
    }

    // A whole number without sign, blanks or a leading "+"; none when it is
    // no such number or above maximum.
    static std::optional<int> wholeNumber(const QString &text, int maximum)
    {
        if (text.isEmpty() || text.size() > 9 ||
            !std::ranges::all_of(text, [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        const int value = text.toInt();
        if (value > maximum)
            return std::nullopt;
        return value;
    }

    std::optional<quint16> port(QStringView section, QStringView key) const
    {
        const std::optional<QString> value = text(section, key);
        if (!value)
            return std::nullopt;
        const std::optional<int> number = wholeNumber(*value, 65535);
        if (!number || *number == 0)
            throw failure(section, key, u"'%1' is not a port number from 1 to 65535"_s.arg(*value));
        return static_cast<quint16>(*number);
    }

    std::optional<bool> flag(QStringView section, QStringView key) const
    {
        const std::optional<QString> value = text(section, key);
        if (!value)
            return std::nullopt;
        if (*value != u"0" && *value != u"1")
            throw failure(section, key, u"'%1' is neither 0 (off) nor 1 (on)"_s.arg(*value));
        return *value == u"1";
    }

    std::optional<int> days(QStringView section, QStringView key) const
    {
        const std::optional<QString> value = text(section, key);
        if (!value)
            return std::nullopt;
        // Home Assistant counts in seconds; a century of them still fits.
        const std::optional<int> number = wholeNumber(*value, 36500);
        if (!number)
            throw failure(section, key,
                          u"'%1' is not a whole number of days from 0 to 36500"_s.arg(*value));
        return number;
    }

    std::optional<int> version(QStringView section, QStringView key) const
    {
        const std::optional<QString> value = text(section, key);
        if (!value)
            return std::nullopt;
        if (*value != u"1" && *value != u"2")
            throw failure(section, key,
                          u"'%1' is neither 1 (InfluxDB 1.x) nor 2 (InfluxDB 2.x)"_s.arg(*value));
        return value->toInt();
    }

    // A topic to publish to: the wildcards are for subscribing only, and a
    // broker drops the connection of a client that publishes with one.
    std::optional<QString> topic(QStringView section, QStringView key) const
    {
        const std::optional<QString> value = text(section, key);
        if (value && (value->contains(u'+') || value->contains(u'#')))
            throw failure(section, key,
                          u"'%1' holds the wildcard '+' or '#', which no topic to publish "
                          u"to may hold"_s.arg(*value));
        return value;
    }

    IniDocument m_document;
    QString m_file;
    QProcessEnvironment m_environment;
};

} // namespace

PublishingSettings readPublishingSettings(const IniFile &ini,
                                          const QProcessEnvironment &environment)
{
    return Reader(ini.document(), ini.path(), environment).read();
}

PublishingSettings readPublishingSettings(const IniDocument &document, const QString &path,
                                          const QProcessEnvironment &environment)
{
    return Reader(document, path, environment).read();
}

QString maskSecrets(QString text, const PublishingSettings &settings)
{
    // The longest first: a secret that holds another would keep its rest.
    std::array secrets{&settings.mqtt.password, &settings.influx.token, &settings.influx.password,
                       &settings.homeAssistant.token};
    std::ranges::sort(secrets, std::greater<>(), &QString::size);
    for (const QString *secret : secrets) {
        if (!secret->isEmpty())
            text.replace(*secret, kMask.toString());
    }
    // Any URL in the text, the configured one among them: a scheme, "://"
    // and what follows up to a path, a query or a blank. Scanned by hand, as
    // this runs on worker threads, and a MinGW build of Qt crashes at the end
    // of a thread that matched a QRegularExpression (its per-thread JIT stack
    // is released from thread storage that is already freed).
    const auto isAsciiLetter = [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    };
    const auto isSchemeChar = [&](QChar c) {
        return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'.' || c == u'-';
    };
    const auto endsAuthority = [](QChar c) {
        return c.isSpace() || c == u'/' || c == u'?' || c == u'#' || c == u'\\';
    };
    QString masked;
    qsizetype done = 0;
    for (qsizetype separator = text.indexOf(u"://"_s); separator >= 0;
         separator = text.indexOf(u"://"_s, separator + 3)) {
        qsizetype start = separator;
        while (start > done && isSchemeChar(text[start - 1]))
            --start;
        while (start < separator && !isAsciiLetter(text[start]))
            ++start;
        if (start == separator)
            continue; // no scheme before it
        qsizetype end = separator + 3;
        while (end < text.size() && !endsAuthority(text[end]))
            ++end;
        masked += QStringView(text).sliced(done, start - done);
        masked += withoutUrlPassword(text.sliced(start, end - start));
        done = end;
        separator = end - 3;
    }
    masked += QStringView(text).sliced(done);
    return masked;
}

} // namespace vellmora
