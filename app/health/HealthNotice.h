#pragma once

#include <QString>
#include <optional>

namespace vellmora {

class CollectionHealth;

// A notification for the desktop: what the background run found.
struct HealthNotice
{
    QString title;
    QString body;
    bool problem = false; // false: all is well again
    bool urgent = false;  // a day falls out of reach within a day
    // The desktop's id of the notice this one takes the place of; 0: none.
    quint32 replaces = 0;

    friend bool operator==(const HealthNotice &, const HealthNotice &) = default;
};

// The notice that health calls for, once for each new trouble: when health
// turns bad, when its trouble changes (another message, a week and then a day
// before a day is lost), and once when it is good again. notified is the
// trouble the desktop was last told of (CollectionStatus::notified); nothing
// when the user knows all there is to know.
std::optional<HealthNotice> healthNotice(const CollectionHealth &health, const QString &notified);

} // namespace vellmora
