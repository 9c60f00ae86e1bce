/*
 * Reads the billing year's start and the dated tariffs from the settings file and writes them
 * back. Reader works on one IniDocument for the whole read and stops at the first bad value with
 * an EConvertError. Writing removes the old tariff sections and adds the new ones within a single
 * ini.update() call. Both directions loop over TariffFigure::all(), so the figures listed there
 * decide which keys a tariff section has.
 */
#include "EnergySettingsFile.h"

#include "Exceptions.h"
#include "IniDocument.h"
#include "IniFile.h"
#include "MeterReadings.h"
#include "SettingsError.h"
#include "TariffFigure.h"

#include <QDir>
#include <algorithm>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QStringView kEnergySection = u"ENERGY";
constexpr QStringView kBillingYearStart = u"BillingYearStart";
constexpr QStringView kTariffPrefix = u"TARIFF";

// The file takes a decimal point, and a decimal comma from people who edit
// it by hand; it is always written with the point.
constexpr QStringView kSeparators = u".,";

// "TARIFF 2025-10-01" in any letter case gives the date's text; another
// section gives nothing.
std::optional<QStringView> tariffDateText(QStringView section)
{
    if (!section.startsWith(kTariffPrefix, Qt::CaseInsensitive))
        return std::nullopt;
    const QStringView rest = section.sliced(kTariffPrefix.size());
    // The prefix must end the name or be followed by white space, so "TARIFFS" is some other
    // section. A bare "TARIFF" gives an empty text, not nothing, and so goes on to the date check.
    if (!rest.isEmpty() && !rest.front().isSpace())
        return std::nullopt;
    return rest.trimmed();
}

QString tariffSection(QDate date)
{
    return kTariffPrefix.toString() + u' ' + date.toString(Qt::ISODate);
}

// Reads the file's state once, so every message can name where it stands.
class Reader
{
public:
    explicit Reader(const IniFile &ini)
        : m_document(ini.document()), m_file(QDir::toNativeSeparators(ini.path()))
    {}

    EnergySettings read() const
    {
        EnergySettings settings;
        // Without the key the start keeps the default that EnergySettings gives it.
        if (const std::optional<QString> start =
                m_document.value(kEnergySection, kBillingYearStart))
            settings.billingYearStart = billingYearStart(*start);

        for (const QString &section : m_document.sections()) {
            const std::optional<QStringView> date = tariffDateText(section);
            if (!date)
                continue;
            const QDate validFrom = this->validFrom(section, *date);
            // Parsed dates are compared, not section names: "TARIFF 2025-10-01" with one space and
            // with two are different names for the same day.
            for (const Tariff &other : settings.tariffs) {
                if (other.validFrom == validFrom)
                    throw failure(section, {}, u"another tariff holds from the same date"_s);
            }
            settings.tariffs.push_back(tariff(section, validFrom));
        }
        // The sections may stand in any order in the file; callers get the tariffs by ascending
        // date.
        std::ranges::sort(settings.tariffs, {}, &Tariff::validFrom);
        return settings;
    }

private:
    EConvertError failure(const QString &section, QStringView key, const QString &problem) const
    {
        return settingsError(m_file, section, key, problem);
    }

    BillingYearStart billingYearStart(const QString &text) const
    {
        const auto digits = [&](qsizetype at) {
            return text[at] >= u'0' && text[at] <= u'9' && text[at + 1] >= u'0' &&
                   text[at + 1] <= u'9';
        };
        // The length is tested first, so digits() never reads past the end. The digits are checked
        // one by one because toInt() alone would also take a sign, as in "+1".
        const bool monthDay = text.size() == 5 && digits(0) && text[2] == u'-' && digits(3);
        // A year without 29 February: the start must come round every year.
        const QDate day = monthDay ? QDate(2001, QStringView(text).first(2).toInt(),
                                           QStringView(text).sliced(3).toInt())
                                   : QDate();
        // Catches both kinds of error: "1-10" fails the shape test and leaves an empty date, while
        // "13-01" and "02-29" have the right shape but are no days of 2001.
        if (!day.isValid())
            throw failure(kEnergySection.toString(), kBillingYearStart,
                          u"'%1' is not a day of every year as MM-DD, such as 10-01"_s.arg(text));
        return {day.month(), day.day()};
    }

    QDate validFrom(const QString &section, QStringView text) const
    {
        const QDate date = ParseIsoDate(text);
        if (!date.isValid())
            throw failure(section, {}, u"'%1' is not a date as yyyy-mm-dd"_s.arg(text.toString()));
        return date;
    }

    Tariff tariff(const QString &section, QDate validFrom) const
    {
        Tariff tariff;
        tariff.validFrom = validFrom;
        for (const TariffFigure &figure : TariffFigure::all()) {
            // A missing optional figure is handed on as no value, whereas one that is present but
            // unreadable throws in number(), required or not.
            const std::optional<double> value = number(section, figure);
            if (!value && figure.isRequired())
                throw failure(section, figure.key(), u"the key is missing"_s);
            figure.set(tariff, value);
        }
        return tariff;
    }

    std::optional<double> number(const QString &section, const TariffFigure &figure) const
    {
        const std::optional<QString> text = m_document.value(section, figure.key());
        if (!text)
            return std::nullopt;
        const std::optional<double> value = readDecimal(*text, kSeparators);
        if (!value)
            throw failure(
                section, figure.key(),
                u"'%1' is not a number such as %2"_s.arg(*text, decimalExample(kSeparators)));
        // An empty problem text means that the figure accepts the value.
        if (const QString problem = figure.problem(*text, *value); !problem.isEmpty())
            throw failure(section, figure.key(), problem);
        return value;
    }

    IniDocument m_document;
    QString m_file;
};

} // namespace

EnergySettings readEnergySettings(const IniFile &ini)
{
    return Reader(ini).read();
}

void writeEnergySettings(IniFile &ini, const EnergySettings &settings)
{
    // Sorts a copy, since settings is const, so the sections are added in date order.
    std::vector<Tariff> tariffs = settings.tariffs;
    std::ranges::sort(tariffs, {}, &Tariff::validFrom);
    const BillingYearStart start = settings.billingYearStart;

    ini.update([&](IniDocument &document) {
        for (const QString &section : document.sections()) {
            // Only the prefix counts here, so sections with an unreadable date go as well; one
            // left behind would make the next read fail.
            if (tariffDateText(section))
                document.removeSection(section);
        }
        // This section is not removed like the tariffs, only added when no spelling of it is
        // there.
        if (!document.sections().contains(kEnergySection, Qt::CaseInsensitive))
            document.addSection(kEnergySection);
        // Padded to two digits because billingYearStart() insists on five characters: month 4 and
        // day 1 give "04-01", where "4-1" would be refused.
        document.setValue(
            kEnergySection, kBillingYearStart,
            u"%1-%2"_s.arg(start.month, 2, 10, QChar(u'0')).arg(start.day, 2, 10, QChar(u'0')));

        for (const Tariff &tariff : tariffs) {
            const QString section = tariffSection(tariff.validFrom);
            document.addSection(section);
            for (const TariffFigure &figure : TariffFigure::all()) {
                // A figure without a value gets no key, which tariff() reads back as no value.
                if (const std::optional<double> value = figure.of(tariff))
                    document.setValue(section, figure.key(), figure.text(*value, u'.'));
            }
        }
    });
}

} // namespace vellmora
