#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>

namespace vellmora::test {

// What Home Assistant shows for a discovered entity: its value template,
// which reads one key of the state's JSON, rendered against the state.
inline QString renderedValue(const QJsonObject &config, const QByteArray &state)
{
    static const QRegularExpression key(QStringLiteral(R"(^\{\{ value_json\.(\w+) \}\}$)"));
    const QRegularExpressionMatch match =
        key.match(config.value(QLatin1String("value_template")).toString());
    if (!match.hasMatch())
        return QStringLiteral("(template not understood)");
    return QJsonDocument::fromJson(state).object().value(match.captured(1)).toVariant().toString();
}

} // namespace vellmora::test
