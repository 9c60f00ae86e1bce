/*
 * Compares the trouble the health has now with the one last told, and builds a problem notice, an
 * all-clear or nothing. It keeps no state of its own: the same notice comes again until the caller
 * passes the new trouble as notified.
 */
#include "HealthNotice.h"

#include "CollectionHealth.h"

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

std::optional<HealthNotice> healthNotice(const CollectionHealth &health, const QString &notified)
{
    const QString trouble = health.trouble();
    if (trouble == notified)
        return std::nullopt;
    // The all-clear below dereferences the status, so a health without one ends here.
    if (!health.status())
        return std::nullopt;
    if (trouble.isEmpty()) {
        const CollectionStatus &status = *health.status();
        QString body =
            u"The run on %1 succeeded"_s.arg(status.time.toString(u"yyyy-MM-dd HH:mm"_s));
        if (const std::optional<QDate> newest = health.newestDay(); newest && newest->isValid())
            body += u", and the history reaches %1"_s.arg(newest->toString(Qt::ISODate));
        // The present trouble is empty here, so the start of the old one tells what has recovered.
        const QString title =
            notified.startsWith(u"collection"_s)   ? u"Gas meter readings are collected again"_s
            : notified.startsWith(u"publishing"_s) ? u"Gas meter readings are published again"_s
                                                   : u"The gas meter history has room again"_s;
        return HealthNotice{title, body + u'.', false, false};
    }
    const bool urgent = health.urgency() == CollectionHealth::Urgency::Day;
    // The first match wins: a day about to be lost outranks its cause, and collecting outranks
    // publishing.
    const QString title = urgent ? u"A day of gas meter readings is about to be lost"_s
                          : health.collectionBad() ? u"Gas meter readings are not collected"_s
                          : health.publishingBad() ? u"Gas meter readings are not published"_s
                                                   : u"The gas meter history is filling up"_s;
    return HealthNotice{title, health.text(), true, urgent};
}

} // namespace vellmora
